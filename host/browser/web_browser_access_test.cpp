// Cookies a server checks, a proxy that sees the page's requests, and the
// proxy addresses the control takes, against real Chromium on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// A SOCKS5 proxy (RFC 1928, no authentication) that answers every
// connection itself with Body, noting the host and port asked for.
class TSocksProxy {
 public:
  explicit TSocksProxy(std::string Body) : FBody(std::move(Body)) {
    FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t L = sizeof A;
    if (bind(FListen, reinterpret_cast<sockaddr*>(&A), L) != 0 || listen(FListen, 16) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    getsockname(FListen, reinterpret_cast<sockaddr*>(&A), &L);
    FPort = ntohs(A.sin_port);
    FThread = std::thread([this] {
      for (int Fd; (Fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        FConnections.emplace_back([this, Fd] { Serve(Fd); });
    });
  }
  ~TSocksProxy() {
    shutdown(FListen, SHUT_RDWR);
    FThread.join();
    for (std::thread& T : FConnections) T.join();
    close(FListen);
  }
  int Port() const { return FPort; }
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> G(FLock);
    return FAsked;
  }

 private:
  static bool Read(int Fd, unsigned char* To, std::size_t N) {
    for (std::size_t Done = 0; Done < N;) {
      ssize_t Got = recv(Fd, To + Done, N - Done, 0);
      if (Got <= 0) return false;
      Done += std::size_t(Got);
    }
    return true;
  }
  void Serve(int Fd) {
    timeval Patience{5, 0};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Patience, sizeof Patience);
    unsigned char B[512];
    std::string Host;
    // Greeting, then CONNECT to a name (3), an IPv4 (1) or IPv6 (4) address.
    bool Ok = Read(Fd, B, 2) && B[0] == 5 && Read(Fd, B + 2, B[1]) &&
              send(Fd, "\x05\x00", 2, MSG_NOSIGNAL) == 2 && Read(Fd, B, 4) && B[1] == 1;
    if (Ok && B[3] == 3 && Read(Fd, B, 1)) {
      const std::size_t N = B[0];
      Ok = Read(Fd, B, N);
      Host.assign(reinterpret_cast<char*>(B), N);
    } else if (Ok && (B[3] == 1 || B[3] == 4)) {
      const int N = B[3] == 1 ? 4 : 16;
      char Text[INET6_ADDRSTRLEN] = "";
      Ok = Read(Fd, B, std::size_t(N)) &&
           inet_ntop(N == 4 ? AF_INET : AF_INET6, B, Text, sizeof Text) != nullptr;
      Host = Text;
    } else {
      Ok = false;
    }
    if (Ok && Read(Fd, B, 2)) {
      {
        std::lock_guard<std::mutex> G(FLock);
        FAsked.push_back(Host + ":" + std::to_string(B[0] << 8 | B[1]));
      }
      send(Fd, "\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10, MSG_NOSIGNAL);
      // The request's head, then the answer.
      std::string Request;
      for (char C; Request.find("\r\n\r\n") == std::string::npos && recv(Fd, &C, 1, 0) == 1;)
        Request += C;
      const std::string Answer =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
          std::to_string(FBody.size()) + "\r\n\r\n" + FBody;
      send(Fd, Answer.data(), Answer.size(), MSG_NOSIGNAL);
    }
    close(Fd);
  }

  std::string FBody;
  int FListen = -1, FPort = 0;
  std::thread FThread;
  std::vector<std::thread> FConnections;
  std::mutex FLock;
  std::vector<std::string> FAsked;
};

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
  TSocksProxy Socks(Blue);
  const std::string Socks5 = "socks5://127.0.0.1:" + std::to_string(Socks.Port());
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
      // The name goes to the proxy unresolved.
      {Socks5, "http://socks.test:8123/page.html", 0x0000FF, {}, false},
      {Socks5, Origin, 0x0000FF, {}, false},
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
  EXPECT_EQ(Socks.Asked(), (std::vector<std::string>{
                               "socks.test:8123", "127.0.0.1:" + std::to_string(Server->Port())}));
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
      {"http://proxy:31a", nullptr},
      {"http://proxy:+80", nullptr},
      {"http://pro xy:80", nullptr},
      {"http://[zz]:80", nullptr},
      {"http://[::1]x", nullptr},
      {"http://proxy:80/path", nullptr},
      {"http://proxy:80?q", nullptr},
      {"http://hunter2user:hunter2pass@proxy:3128", nullptr},
      {"http://:hunter2pass@proxy:3128", nullptr},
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
