// Cookies a server checks, a proxy that sees the page's requests, and the
// proxy addresses the control takes, against real Chromium on loopback.

#include <string>
#include <vector>

#include "host/browser/cookies_file.h"
#include "host/browser/testing/web_browser_fixture.h"

namespace host {
namespace {

using testing::Page;

constexpr const char* Green = "<html><body style='margin:0;background:#00ff00'></body></html>";
constexpr const char* Blue = "<html><body style='margin:0;background:#0000ff'></body></html>";

// The server answers its page only to a request with the session cookie;
// others get 403 and a white page.
TEST_F(WebBrowserTest, CookiesTheServerChecksComeWithTheRequest) {
  testing::TResponse Members = Page(Green);
  Members.Needs = "snapkit_session=letmein";
  Server->Route("/members/page.html", Members);
  auto Line = [](const std::string& Domain, const std::string& Path, const std::string& Value) {
    return Domain + "\tFALSE\t" + Path + "\tFALSE\t0\tsnapkit_session\t" + Value + "\n";
  };
  struct TCase {
    const char* What;
    std::vector<std::string> PageCookies;
    std::string CookiesTxt;
    int Status;
    std::uint32_t Colour;
  };
  const TCase Cases[] = {
      {"none", {}, "", 403, 0xFFFFFF},
      {"NAME=VALUE", {"snapkit_session=letmein"}, "", 200, 0x00FF00},
      {"another one", {"theme=dark"}, "", 403, 0xFFFFFF},
      {"two", {"theme=dark", "snapkit_session=letmein"}, "", 200, 0x00FF00},
      {"a wrong value", {"snapkit_session=guess"}, "", 403, 0xFFFFFF},
      {"cookies.txt", {}, Line("127.0.0.1", "/", "letmein"), 200, 0x00FF00},
      {"cookies.txt, its path", {}, Line("127.0.0.1", "/members/", "letmein"), 200, 0x00FF00},
      {"cookies.txt, another path", {}, Line("127.0.0.1", "/private/", "letmein"), 403, 0xFFFFFF},
      {"cookies.txt, another host", {}, Line("example.org", "/", "letmein"), 403, 0xFFFFFF},
      {"cookies.txt and NAME=VALUE",
       {"theme=dark"},
       "# Netscape HTTP Cookie File\n" + Line("127.0.0.1", "/", "letmein"),
       200,
       0x00FF00},
      // The last page's cookies went with its page.
      {"none again", {}, "", 403, 0xFFFFFF},
  };
  for (const TCase& C : Cases) {
    Browser->SetPageCookies(C.PageCookies);
    Browser->SetCookies(ReadCookiesText(C.CookiesTxt));
    Seen.clear();
    Browser->Navigate(Server->Url("/members/page.html"));
    ASSERT_TRUE(WaitComplete()) << C.What;
    EXPECT_EQ(Browser->StatusCode(), C.Status) << C.What;
    TBitmap B;
    ASSERT_EQ(DrawInto(*Browser, B, 800, 600), 0) << C.What;
    EXPECT_EQ(Rgb(B, 400, 300), C.Colour) << C.What;
  }

  // A control's cookies reach no other control, even while its page lives.
  Browser->SetPageCookies({"snapkit_session=letmein"});
  Seen.clear();
  Browser->Navigate(Server->Url("/members/page.html"));
  ASSERT_TRUE(WaitComplete());
  EXPECT_EQ(Browser->StatusCode(), 200);
  TWebBrowser Other(nullptr);
  Other.SetBounds(0, 0, 200, 100);
  bool Done = false;
  Other.OnDocumentComplete = [&](TObject*, IDispatch* D, const OleVariant&) {
    Done = D == Other.GetControlInterface();
  };
  Other.Navigate(Server->Url("/members/page.html"));
  ASSERT_TRUE(Application->RunUntil([&] { return Done; }, 10000));
  EXPECT_EQ(Other.StatusCode(), 403);

  // What cannot be a cookie is refused when it is set.
  EXPECT_THROW(Browser->SetPageCookies({"=value"}), EOleException);
  EXPECT_THROW(Browser->SetPageCookies({"no equals sign"}), EOleException);
  EXPECT_THROW(Browser->SetPageCookies({"a=b\nc"}), EOleException);
  TCookie Nameless;
  Nameless.Domain = "127.0.0.1";
  EXPECT_THROW(Browser->SetCookies({Nameless}), EOleException);
  EXPECT_EQ(Browser->PageCookies(), std::vector<std::string>{"snapkit_session=letmein"});
}

// The proxy is a second server: asked for absolute addresses, as proxies
// are, it answers them with pages of its own.
TEST_F(WebBrowserTest, EveryRequestGoesThroughTheProxy) {
  testing::TTestServer Proxy;
  Proxy.Route("http://proxied.test/page.html",
              Page("<html><body style='margin:0;background:#00ff00'>"
                   "<img src='/dot.svg' width=10 height=10></body></html>"));
  Proxy.Route(
      "http://proxied.test/dot.svg",
      Page("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", "image/svg+xml"));
  const std::string Origin = Server->Url("/agent.html");
  Proxy.Route(Origin, Page(Blue));
  const std::string Closed = std::to_string(testing::ClosedPort());
  auto Count = [](const std::vector<std::string>& Requests, const std::string& What) {
    int N = 0;
    for (const std::string& R : Requests) N += R == What;
    return N;
  };
  struct TCase {
    std::string Proxy, Url;
    std::uint32_t Colour;  // 0: fails as unreachable
    std::vector<std::string> ProxySees;
    bool OriginSees;
  };
  const std::string Through = "http://127.0.0.1:" + std::to_string(Proxy.Port());
  const TCase Cases[] = {
      {Through,
       "http://proxied.test/page.html",
       0x00FF00,
       {"http://proxied.test/page.html", "http://proxied.test/dot.svg"},
       false},
      // Loopback addresses too.
      {Through + "/", Origin, 0x0000FF, {Origin}, false},
      {"", Origin, 0xFFFFFF, {}, true},
      {"HTTP://127.0.0.1:" + Closed, "http://proxied.test/page.html", 0, {}, false},
      {"socks5://127.0.0.1:" + Closed, Origin, 0, {}, false},
  };
  for (const TCase& C : Cases) {
    const std::vector<std::string> ProxyBefore = Proxy.Requests();
    const int OriginBefore = Count(Server->Requests(), "/agent.html");
    Browser->SetProxy(C.Proxy);
    Seen.clear();
    Errors.clear();
    Browser->Navigate(C.Url);
    if (C.Colour == 0) {
      ASSERT_TRUE(WaitError()) << C.Proxy;
      EXPECT_EQ(Errors[0].Kind, nfUnreachable) << C.Proxy << " " << Errors[0].Reason;
    } else {
      ASSERT_TRUE(WaitComplete()) << C.Proxy;
      TBitmap B;
      ASSERT_EQ(DrawInto(*Browser, B, 800, 600), 0) << C.Proxy;
      EXPECT_EQ(Rgb(B, 400, 300), C.Colour) << C.Proxy;
    }
    const std::vector<std::string> ProxyAfter = Proxy.Requests();
    std::vector<std::string> New(ProxyAfter.begin() + long(ProxyBefore.size()), ProxyAfter.end());
    for (const std::string& Want : C.ProxySees)
      EXPECT_EQ(Count(New, Want), 1) << C.Proxy << " " << Want;
    EXPECT_EQ(New.size(), C.ProxySees.size()) << C.Proxy;
    EXPECT_EQ(Count(Server->Requests(), "/agent.html") - OriginBefore, C.OriginSees ? 1 : 0)
        << C.Proxy;
  }
}

TEST(WebBrowserProxy, AddressesAreCheckedAndSecretsNeverRepeated) {
  struct TCase {
    const char* Url;
    const char* Server;  // nullptr: refused
  };
  const TCase Cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"HTTPS://Proxy.Example.ORG:8443/", "https://proxy.example.org:8443"},
      {"socks5://[::1]:1080", "socks5://[::1]:1080"},
      {"http://proxy", "http://proxy:80"},
      {"https://proxy", "https://proxy:443"},
      {"socks5://proxy", "socks5://proxy:1080"},
      {"socks5://10.0.0.1:65535", "socks5://10.0.0.1:65535"},
      {"", nullptr},
      {"proxy:3128", nullptr},
      {"ftp://proxy:21", nullptr},
      {"socks4://proxy:1080", nullptr},
      {"http://:3128", nullptr},
      {"http://proxy:", nullptr},
      {"http://proxy:0", nullptr},
      {"http://proxy:65536", nullptr},
      {"http://proxy:+80", nullptr},
      {"http://pro xy:80", nullptr},
      {"http://[zz]:80", nullptr},
      {"http://proxy:80/path", nullptr},
      {"http://hunter2user:hunter2pass@proxy:3128", nullptr},
  };
  for (const TCase& C : Cases) {
    if (C.Server) {
      EXPECT_EQ(TWebBrowser::ProxyServer(C.Url), C.Server) << C.Url;
      continue;
    }
    try {
      TWebBrowser::ProxyServer(C.Url);
      ADD_FAILURE() << "taken: " << C.Url;
    } catch (const EOleException& E) {
      EXPECT_EQ(E.Message().find("hunter2"), std::string::npos) << E.Message();
    }
  }
  // The control keeps what it has when it is given a bad one.
  TWebBrowser B(nullptr);
  B.SetProxy("http://127.0.0.1:3128");
  EXPECT_THROW(B.SetProxy("http://user:pw@127.0.0.1:3128"), EOleException);
  EXPECT_EQ(B.Proxy(), "http://127.0.0.1:3128");
  B.SetProxy("");
  EXPECT_EQ(B.Proxy(), "");
}

}  // namespace
}  // namespace host
