// snapkit capture's options for the page (scale, selector, wait-for, hide,
// style sheet, script, user agent, headers, colour scheme, JPEG quality),
// run as a user runs the program against loopback pages, and what they
// make read back by Pillow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/browser/filter_list.h"
#include "tools/testing/capture_program.h"

namespace snapkit::tools {
namespace {

using host::testing::Page;
using testing::CaptureProgram;

TEST_F(CaptureProgram, ThePagesOptionsChangeWhatIsCaptured) {
  host::testing::TScratchDir Aside;
  const std::string Css = Aside.File("blue.css"), Js = Aside.File("magenta.js");
  std::ofstream(Css) << "body { background: #0000ff !important } div { display: none }";
  // The colour comes late: the promise the script ends with is awaited.
  std::ofstream(Js) << "document.querySelectorAll('div').forEach(e => e.remove());\n"
                    << "new Promise(r => setTimeout(r, 300))\n"
                    << "  .then(() => document.body.style.background = '#ff00ff');\n";
  struct TCase {
    std::string Page;
    std::string Args;
    std::string Looks;
  };
  // Red once three requests at once have ended, after load.
  for (const char* Name : {"1", "2", "3"})
    Server->Route("/data" + std::string(Name), host::testing::Slow(Page("{}", "text/json"), 600));
  Server->Route("/idle.html",
                Page("<html><body style='margin:0;background:#fff'><script>onload = () =>"
                     "  Promise.all([1, 2, 3].map(i => fetch('/data' + i)))"
                     "    .then(() => document.body.style.background = '#f00');</script></body>"));
  Server->Route("/pulse.html",
                Page("<html><style>@keyframes p { from { background: #f00 } to { background: "
                     "#00f } } body { animation: p 1s infinite }</style><body></body></html>"));
  const TCase Cases[] = {
      {"/box.html", "", "PNG 400x300 mixed"},
      {"/idle.html", "", "PNG 400x300 ffffff"},
      {"/idle.html", "--wait-until networkidle", "PNG 400x300 ff0000"},
      {"/pulse.html", "--disable-animations", "PNG 400x300 ff0000"},
      {"/box.html", "--selector '#box'", "PNG 123x45 3366cc"},
      {"/box.html", "--selector 'div#box' --scale 2", "PNG 246x90 3366cc"},
      {"/box.html", "--selector '#low'", "PNG 50x40 cc3366"},  // below the screen
      {"/box.html", "--scale 2", "PNG 800x600 mixed"},
      {"/box.html", "--scale 2 --size 200x200", "PNG 200x150 mixed"},
      {"/banner.html", "", "PNG 400x300 mixed"},
      {"/banner.html", "--hide '.banner, #nothing'", "PNG 400x300 00ff00"},
      {"/scheme.html", "", "PNG 400x300 ffffff"},
      {"/scheme.html", "--color-scheme light", "PNG 400x300 ffffff"},
      {"/scheme.html", "--color-scheme dark", "PNG 400x300 000000"},
      {"/later.html", "", "PNG 400x300 ffffff"},
      {"/later.html", "--wait-for '#late'", "PNG 400x300 ff0000"},
      {"/later.html", "--wait-for 'js:window.ready'", "PNG 400x300 ff0000"},
      {"/later.html", "--wait-for 'document.querySelectorAll(\"div\").length == 1'",
       "PNG 400x300 ff0000"},
      {"/box.html", "--css " + Css, "PNG 400x300 0000ff"},
      {"/box.html", "--javascript " + Js, "PNG 400x300 ff00ff"},
      // The condition is tested once the style sheet is in.
      {"/box.html",
       "--timeout 5 --css " + Css +
           " --wait-for 'js:getComputedStyle(document.body).backgroundColor == \"rgb(0, 0, 255)\"'",
       "PNG 400x300 0000ff"},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    std::string Out;
    const std::string File = Dir.File(std::to_string(++N) + ".png");
    EXPECT_EQ(Run(Server->Url(C.Page) + " " + File + " --screen 400x300 " + C.Args, &Out), 0)
        << C.Args << Out;
    EXPECT_EQ(Looks(File), C.Looks) << C.Page << " " << C.Args;
  }
  // A list and again-and-again captures take them alike.
  std::string List = Dir.File("list.txt");
  std::ofstream(List) << Server->Url("/box.html") << " a.png\n"
                      << Server->Url("/later.html") << "\n";
  std::string Out;
  EXPECT_EQ(Run("--batch " + List + " --out-dir " + Dir.File("out") +
                    " --selector 'body > div' --wait-for 'div' --scale 2 --jobs 2 --screen 400x300",
                &Out),
            0)
      << Out;
  EXPECT_EQ(Looks(Dir.File("out/a.png")), "PNG 246x90 3366cc");
  EXPECT_EQ(
      Looks(Dir.File("out/0002-127.0.0.1_" + std::to_string(Server->Port()) + "_later.html.png")),
      "PNG 800x600 ff0000");
  EXPECT_EQ(Run(Server->Url("/box.html") + " " + Dir.File("live.png") +
                    " --every 0.3 --count 2 --selector '#low' --scale 0.5",
                &Out),
            0)
      << Out;
  EXPECT_EQ(Looks(Dir.File("live.png")), "PNG 25x20 cc3366");
}

// Text drawn at twice the density is sharper than the 1x picture enlarged:
// its Laplacian, which grows with sharp edges, varies more.
TEST_F(CaptureProgram, AScaledPictureHasMorePixelsAndSharperText) {
  Server->Route("/text.html",
                Page("<html><body style='margin:0;background:#fff;color:#000;font:14px sans-serif'>"
                     "<p style='margin:10px'>The quick brown fox jumps over the lazy dog 0123456789"
                     "</p></body></html>"));
  const std::string One = Dir.File("one.png"), Two = Dir.File("two.png");
  EXPECT_EQ(Run(Server->Url("/text.html") + " " + One + " --screen 400x60"), 0);
  EXPECT_EQ(Run(Server->Url("/text.html") + " " + Two + " --screen 400x60 --scale 2"), 0);
  std::string Out;
  ASSERT_EQ(host::testing::RunPython(
                "import sys\nfrom PIL import Image, ImageFilter, ImageStat\n"
                "one = Image.open(sys.argv[1]).convert('L')\n"
                "two = Image.open(sys.argv[2]).convert('L')\n"
                "lap = ImageFilter.Kernel((3, 3), [0, 1, 0, 1, -4, 1, 0, 1, 0], 1, 128)\n"
                "sharp = lambda im: ImageStat.Stat(im.filter(lap)).var[0]\n"
                "big = one.resize(two.size, Image.BICUBIC)\n"
                "print('%dx%d %dx%d %f' % (one.size + two.size + (sharp(two) / sharp(big),)))",
                {One, Two}, &Out),
            0)
      << Out;
  std::istringstream Seen(Out);
  std::string OneSize, TwoSize;
  double Sharper = 0;
  Seen >> OneSize >> TwoSize >> Sharper;
  EXPECT_EQ(OneSize, "400x60");
  EXPECT_EQ(TwoSize, "800x120");
  EXPECT_GT(Sharper, 1.2) << Out;
}

TEST_F(CaptureProgram, TheUserAgentAndHeadersReachTheServerWithEveryRequest) {
  Server->Route("/dot.png", Page(std::string(), "image/png"));
  Server->Route("/who.html", Page("<html><body><img src='/dot.png'></body></html>"));
  auto Lower = [](std::string S) {
    for (char& C : S) C = char(std::tolower(static_cast<unsigned char>(C)));
    return S;
  };
  std::string Out;
  ASSERT_EQ(Run(Server->Url("/who.html") + " " + Dir.File("a.png") + " --screen 200x100", &Out), 0)
      << Out;
  const std::string Plain = Lower(Server->RequestHead("/who.html"));
  EXPECT_EQ(Plain.find("snapkit-test"), std::string::npos) << Plain;
  EXPECT_NE(Plain.find("user-agent: mozilla/"), std::string::npos) << Plain;

  ASSERT_EQ(Run(Server->Url("/who.html") + " " + Dir.File("b.png") +
                    " --screen 200x100 --user-agent 'snapkit-test/1.0 (loopback)'"
                    " --header 'X-Snapkit-Test: yes please' --header 'Accept-Language: eo'",
                &Out),
            0)
      << Out;
  for (const char* Path : {"/who.html", "/dot.png"}) {
    const std::string Head = Lower(Server->RequestHead(Path));
    EXPECT_NE(Head.find("\r\nuser-agent: snapkit-test/1.0 (loopback)\r"), std::string::npos)
        << Path << Head;
    EXPECT_NE(Head.find("\r\nx-snapkit-test: yes please"), std::string::npos) << Path << Head;
    EXPECT_NE(Head.find("\r\naccept-language: eo"), std::string::npos) << Path << Head;
  }
}

// Lower qualities make smaller files with coarser quantisation steps, as
// Pillow reads them; at 100 every step is 1.
TEST_F(CaptureProgram, TheQualityChangesTheJpeg) {
  Server->Route("/photo.html",
                Page("<html><body style='margin:0;background:linear-gradient(45deg,#f80,#08f)'>"
                     "<p style='font:20px serif'>Some text on a gradient</p></body></html>"));
  std::vector<std::string> Files;
  for (const std::string Quality : {"10", "", "90", "100"}) {
    Files.push_back(Dir.File("q" + Quality + ".jpg"));
    EXPECT_EQ(Run(Server->Url("/photo.html") + " " + Files.back() + " --screen 400x300" +
                  (Quality.empty() ? "" : " --quality " + Quality)),
              0);
  }
  // For each file: format, size, bytes and its coarsest quantisation step.
  std::string Out;
  host::testing::RunPython(
      "import os, sys\nfrom PIL import Image\nfor f in sys.argv[1:]:\n"
      "  im = Image.open(f)\n"
      "  print(im.format, '%dx%d' % im.size, os.path.getsize(f), max(im.quantization[0]))\n",
      Files, &Out);
  std::istringstream In(Out);
  std::string Format, Size;
  long Bytes[4] = {}, Step[4] = {};
  for (int i = 0; i < 4 && In >> Format >> Size >> Bytes[i] >> Step[i]; ++i)
    EXPECT_EQ(Format + " " + Size, "JPEG 400x300") << Out;
  EXPECT_LT(Bytes[0], Bytes[2]) << Out;
  EXPECT_LT(Bytes[2], Bytes[3]) << Out;
  EXPECT_GT(Step[0], Step[2]) << Out;
  EXPECT_EQ(Step[1], Step[2]) << Out;  // the default is 90
  EXPECT_EQ(Step[3], 1) << Out;
}

// What a user gives for the page's network, as the program's flags: filter
// lists (the ad's script never asked for, its box hidden), a login from the
// command line, a file or SNAPKIT_AUTH (a wrong one ends with exit 5, and
// no password is ever said), cookies the server checks (403 without them),
// a proxy that answers an address only it knows, and a consent banner;
// single pages and lists alike.
TEST_F(CaptureProgram, NetworkOptionsReachThePage) {
  const bool Lists = !host::DefaultFilterListPath("easylist").empty();
  Server->Route("/ad.html", Page("<html><body style='margin:0;background:#00ff00'>"
                                 "<div class=banner-ad style='position:fixed;inset:0;"
                                 "background:#ff0000'></div><script src='/ads/targeted'></script>"
                                 "</body></html>"));
  Server->Route("/ads/targeted", Page("", "text/javascript"));
  Server->Route(
      "/secret.html",
      host::testing::LoggedIn(
          Page("<html><body style='margin:0;background:#0000ff'></body></html>"), "ann:pw-9f2e"));
  host::testing::TResponse Members = Page("<html><body style='margin:0;background:#00ff00'>");
  Members.Needs = "snapkit_session=letmein";
  Server->Route("/members.html", Members);
  Server->Route("/banner-cc.html",
                Page("<html><body style='margin:0;background:#00ff00'><div class='cc-window' "
                     "style='position:fixed;inset:0;background:#ff0000'></div>"));
  host::testing::TTestServer Proxy;
  Proxy.Route("http://only.proxied.test/",
              Page("<html><body style='margin:0;background:#0000ff'>"));
  const std::string Through = "http://127.0.0.1:" + std::to_string(Proxy.Port());
  const std::string Login = Dir.File("login"), AtLogin = "@" + Login;
  std::ofstream(Login) << "ann:pw-9f2e\n";
  const std::string Own = Dir.File("own.txt");
  std::ofstream(Own) << "127.0.0.1##.banner-ad\n";
  const std::string Jar = Dir.File("cookies.txt"), Bad = Dir.File("bad.txt");
  std::ofstream(Jar) << "# Netscape HTTP Cookie File\n"
                     << "127.0.0.1\tFALSE\t/\tFALSE\t0\tsnapkit_session\tletmein\n";
  std::ofstream(Bad) << "127.0.0.1\tFALSE\t/\tFALSE\n";
  const std::string Ad = Server->Url("/ad.html"), Secret = Server->Url("/secret.html"),
                    Club = Server->Url("/members.html"), Banner = Server->Url("/banner-cc.html");
  struct TCase {
    std::string Url, Args;
    const char* Env;  // SNAPKIT_AUTH
    int Exit;
    std::string Looks;
  } Cases[] = {
      {Ad, "", nullptr, 0, "PNG 400x300 ff0000"},
      // EasyList leaves pages on 127.0.0.1 their ads' boxes (its generic
      // hiding is off there), but not their ads' addresses.
      {Ad, "--block-ads", nullptr, 0, "PNG 400x300 ff0000"},
      {Ad, "--block-trackers", nullptr, 0, "PNG 400x300 ff0000"},
      {Ad, "--filter-list " + Own, nullptr, 0, "PNG 400x300 00ff00"},
      {Ad, "--block-ads --filter-list " + Own, nullptr, 0, "PNG 400x300 00ff00"},
      {Secret, "", nullptr, 5, ""},
      {Secret, "--auth ann:pw-9f2e", nullptr, 0, "PNG 400x300 0000ff"},
      {Secret, "--auth " + AtLogin, nullptr, 0, "PNG 400x300 0000ff"},
      {Secret, "", "ann:pw-9f2e", 0, "PNG 400x300 0000ff"},
      {Secret, "", AtLogin.c_str(), 0, "PNG 400x300 0000ff"},
      {Secret, "--auth ann:wrong-7c1d", nullptr, 5, ""},
      {Secret, "--block-ads", "ann:wrong-7c1d", 5, ""},
      {Secret, "--auth ann:pw-9f2e", "ann:wrong-7c1d", 0, "PNG 400x300 0000ff"},
      {Secret, "", "wrong-7c1d", 2, ""},  // not USER:PASSWORD
      {Club, "", nullptr, 5, ""},
      {Club, "--cookie snapkit_session=letmein", nullptr, 0, "PNG 400x300 00ff00"},
      {Club, "--cookies " + Jar, nullptr, 0, "PNG 400x300 00ff00"},
      {Club, "--cookies " + Bad, nullptr, 2, ""},
      {"http://only.proxied.test/", "--proxy " + Through, nullptr, 0, "PNG 400x300 0000ff"},
      {Banner, "", nullptr, 0, "PNG 400x300 ff0000"},
      {Banner, "--block-cookie-banners", nullptr, 0, "PNG 400x300 00ff00"},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Url + " " + C.Args + " " + (C.Env ? C.Env : ""));
    if (!Lists && C.Args.find("--block-") == 0) continue;  // no EasyList here
    C.Env ? setenv("SNAPKIT_AUTH", C.Env, 1) : unsetenv("SNAPKIT_AUTH");
    const std::string File = Dir.File("net" + std::to_string(++N) + ".png");
    const std::size_t From = Server->Requests().size();
    std::string Out;
    EXPECT_EQ(Run(C.Url + " " + File + " --screen 400x300 --timeout 10 " + C.Args, &Out), C.Exit)
        << Out;
    if (C.Exit == 0) {
      EXPECT_EQ(Looks(File), C.Looks);
    }
    if (C.Exit == 5 && C.Url == Secret) {
      EXPECT_NE(Out.find("The page asks for a login (HTTP 401)"), std::string::npos);
    }
    for (const char* Word : {"pw-9f2e", "wrong-7c1d"})
      EXPECT_EQ(Out.find(Word), std::string::npos) << Out;
    if (C.Url == Ad) {
      const std::vector<std::string> All = Server->Requests();
      const bool Asked =
          std::find(All.begin() + std::ptrdiff_t(From), All.end(), "/ads/targeted") != All.end();
      EXPECT_EQ(Asked, C.Args.find("--block-ads") == std::string::npos);
    }
  }
  unsetenv("SNAPKIT_AUTH");
  const std::vector<std::string> Asked = Proxy.Requests();
  EXPECT_EQ(std::count(Asked.begin(), Asked.end(), "http://only.proxied.test/"), 1);

  // A list: each line's page gets the cookie for its host, through the proxy.
  Proxy.Route(Server->Url("/members.html"),
              Page("<html><body style='margin:0;background:#ff00ff'>"));
  std::string List = Dir.File("access.txt");
  std::ofstream(List) << Server->Url("/members.html") << " a.png\n"
                      << "http://only.proxied.test/ b.png\n";
  std::string Out;
  EXPECT_EQ(Run("--batch " + List + " --out-dir " + Dir.File("access") +
                    " --screen 400x300 --timeout 10 --cookie snapkit_session=letmein --jobs 2",
                &Out),
            1)  // the proxied address is nobody's without the proxy
      << Out;
  EXPECT_EQ(Looks(Dir.File("access/a.png")), "PNG 400x300 00ff00");
  EXPECT_EQ(Run("--batch " + List + " --out-dir " + Dir.File("proxied") + " --proxy " + Through +
                    " --screen 400x300",
                &Out),
            0)
      << Out;
  EXPECT_EQ(Looks(Dir.File("proxied/a.png")), "PNG 400x300 ff00ff");
  EXPECT_EQ(Looks(Dir.File("proxied/b.png")), "PNG 400x300 0000ff");

  // A proxy's password is never repeated.
  EXPECT_EQ(Run(Server->Url("/members.html") + " " + Dir.File("x.png") +
                    " --proxy http://someone:hunter2secret@127.0.0.1:1",
                &Out),
            2);
  EXPECT_EQ(Out.find("hunter2secret"), std::string::npos) << Out;
  EXPECT_NE(Out.find("--proxy"), std::string::npos) << Out;
}

}  // namespace
}  // namespace snapkit::tools
