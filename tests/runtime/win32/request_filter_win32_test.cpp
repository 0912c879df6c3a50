// What the notice page's loads may reach: the address rule, and the filter in the process's URL loader
// (urlmon) against live servers on the loopback interface.

#include "runtime/win32/request_filter_win32.h"
#include "tests/runtime/win32/loopback_server.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ole2.h>
#include <optional>
#include <string>
#include <urlmon.h>
#include <windows.h>
#include <wininet.h>

namespace vorsa::runtime {
namespace {

struct AddressCase
{
    const char* name;
    const wchar_t* url;
    const wchar_t* server;
    bool allowed;
};

class RequestAllowed : public testing::TestWithParam<AddressCase>
{
};

TEST_P(RequestAllowed, OnlyTheServerAndSelfContainedAddressesPass)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(request_allowed(c.url, c.server), c.allowed)
        << "url " << testing::PrintToString(std::wstring(c.url));
}

constexpr const wchar_t* vendor = L"http://vendor.example:8080";

INSTANTIATE_TEST_SUITE_P(
    Addresses, RequestAllowed,
    testing::Values(
        AddressCase{"picture_on_server", L"http://vendor.example:8080/IMG/a.gif", vendor, true},
        AddressCase{"letter_case_of_scheme_and_host", L"HTTP://Vendor.EXAMPLE:8080/x.css", vendor, true},
        AddressCase{"default_port_written_out", L"http://vendor.example:80/x.gif", L"http://vendor.example",
                    true},
        AddressCase{"default_port_left_out", L"http://vendor.example/x.gif", L"http://vendor.example:80",
                    true},
        AddressCase{"other_port_of_server", L"http://vendor.example/x.gif", vendor, false},
        AddressCase{"other_scheme_same_port", L"https://vendor.example:8080/x.gif", vendor, false},
        AddressCase{"other_host", L"http://other.example:8080/x.gif", vendor, false},
        AddressCase{"host_ending_like_server", L"http://evil.vendor.example:8080/", vendor, false},
        AddressCase{"host_starting_like_server", L"http://vendor.example.evil.test:8080/", vendor, false},
        AddressCase{"server_as_user_name", L"http://vendor.example:8080@evil.test/", vendor, false},
        AddressCase{"server_in_query", L"http://evil.test/?u=http://vendor.example:8080/", vendor, false},
        AddressCase{"local_service", L"http://127.0.0.1:8080/", vendor, false},
        AddressCase{"file", L"file:///C:/windows/win.ini", vendor, false},
        AddressCase{"dll_resource", L"res://ieframe.dll/navcancl.htm", vendor, false},
        AddressCase{"ftp_on_server_host", L"ftp://vendor.example:8080/", vendor, false},
        AddressCase{"script_address", L"javascript:alert(1)", vendor, false},
        AddressCase{"blank_page", L"about:blank", vendor, true},
        AddressCase{"inline_picture", L"DATA:image/gif;base64,R0lGODlhAQABAAAAACw=", vendor, true},
        AddressCase{"relative_address", L"IMG/a.gif", vendor, false},
        AddressCase{"empty_address", L"", vendor, false},
        AddressCase{"no_server", L"http://vendor.example:8080/x.gif", L"", false},
        AddressCase{"no_server_blank_page", L"about:blank", L"", true}),
    [](const testing::TestParamInfo<AddressCase>& row) { return std::string(row.param.name); });

// COM on the test's thread, and the body of a load through urlmon, as the WebBrowser control loads.
class RequestFilterLoads : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // A fresh address each time, so that no answer comes from the cache.
    static std::wstring fresh(const std::wstring& origin)
    {
        static int counter = 0;
        return origin + L"/page" + std::to_wstring(++counter) + L".txt";
    }

    static std::optional<std::string> load(const std::wstring& url)
    {
        IStream* stream = nullptr;
        if (FAILED(URLOpenBlockingStreamW(nullptr, url.c_str(), &stream, 0, nullptr)) || !stream)
            return std::nullopt;
        std::string body;
        char buffer[512];
        ULONG got = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
            body.append(buffer, got);
        stream->Release();
        return body;
    }
};

TEST_F(RequestFilterLoads, ReachOnlyTheServerWhileTheFilterLives)
{
    test::LoopbackServer server("vendor");
    test::LoopbackServer other("other");
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(other.port(), 0);

    wchar_t folder[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring file = std::wstring(folder) + L"vorsa-filter-test.txt";
    std::ofstream(file.c_str()) << "local";
    const std::wstring file_url = L"file:///" + file;

    // Without a filter both servers and the file are reachable: what follows is the filter's doing.
    EXPECT_EQ(load(fresh(other.origin())), "other");
    EXPECT_EQ(load(file_url), "local");

    {
        RequestFilter filter(server.origin());
        ASSERT_TRUE(filter.active());
        EXPECT_EQ(load(fresh(server.origin())), "vendor");
        const int before = other.connections();
        EXPECT_EQ(load(fresh(other.origin())), std::nullopt);
        EXPECT_EQ(load(L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"@127.0.0.1:" +
                       std::to_wstring(other.port()) + L"/x.txt"),
                  std::nullopt);
        EXPECT_EQ(other.connections(), before) << "a refused address was connected to";
        EXPECT_EQ(load(file_url), std::nullopt);
    }

    // The rules end with the filter.
    EXPECT_EQ(load(fresh(other.origin())), "other");
    DeleteFileW(file.c_str());
}

TEST_F(RequestFilterLoads, ConnectDirectlyWhateverProxyTheProcessHad)
{
    test::LoopbackServer server("vendor");
    test::LoopbackServer proxy("proxy");
    ASSERT_NE(server.port(), 0);
    ASSERT_NE(proxy.port(), 0);

    // A proxy for the process, as the system's settings or the environment give one. urlmon takes the
    // names in the system's ANSI code page; "<-loopback>" lets the proxy serve 127.0.0.1 too.
    const std::string proxy_name = "127.0.0.1:" + std::to_string(proxy.port());
    struct
    {
        DWORD access;
        const char* proxy;
        const char* bypass;
    } named{INTERNET_OPEN_TYPE_PROXY, proxy_name.c_str(), "<-loopback>"};
    if (FAILED(UrlMkSetSessionOption(INTERNET_OPTION_PROXY, &named, sizeof named, 0)))
        GTEST_SKIP() << "this system's urlmon takes no proxy setting (Wine 8 has none)";
    ASSERT_EQ(load(fresh(server.origin())), "proxy") << "the proxy set up for the test is not used";

    RequestFilter filter(server.origin());
    ASSERT_TRUE(filter.active());
    const int before = proxy.connections();
    EXPECT_EQ(load(fresh(server.origin())), "vendor");
    EXPECT_EQ(proxy.connections(), before);
}

} // namespace
} // namespace vorsa::runtime
