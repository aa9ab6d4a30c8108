// The libcurl transport against real sockets on loopback: the local scan
// service as a child process, and small in-process servers for redirects.
#include "curl_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "child_process.h"
#include "fakes_test.h"
#include "platform.h"
#include "random_id.h"
#include "service_client.h"
#include "test_support.h"
#include "scan_service_process_test.h"

namespace tarn {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::recordingSleeper;
using testing::scanServiceProcess;

const std::string token = "test-token-5f1d";

// A test CA and certificates made with the openssl tool, once per process:
// the service's certificate for 127.0.0.1 and localhost signed by the CA, and
// a self-signed one nobody trusts.
struct testPKI {
  fs::path dir, caCert, serverCert, serverKey, rogueCert, rogueKey;
  bool ok = false;
  ~testPKI() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const testPKI& pki() {
  static testPKI p;
  static const bool made = [] {
    auto id = newUUID();
    p.dir = fs::temp_directory_path() / ("tarn-pki-" + (id ? *id : std::string("x")));
    fs::create_directories(p.dir);
    p.caCert = p.dir / "ca.pem";
    p.serverCert = p.dir / "server.pem";
    p.serverKey = p.dir / "server.key";
    p.rogueCert = p.dir / "rogue.pem";
    p.rogueKey = p.dir / "rogue.key";
    std::ofstream(p.dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                        "basicConstraints=CA:FALSE\n"
                                        "keyUsage=digitalSignature\n"
                                        "extendedKeyUsage=serverAuth\n";
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string script =
        "cd '" + p.dir.string() + "' && " +
        "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj /CN=tarn-test-ca"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && " +
        "openssl req" + key + " -keyout server.key -out server.csr -subj /CN=127.0.0.1 && " +
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
        " -days 2 -extfile ext.cnf && " +
        "openssl req -x509" + key + " -keyout rogue.key -out rogue.pem -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1,DNS:localhost";
    p.ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    return true;
  }();
  (void)made;
  return p;
}

class Transport : public ::testing::Test {
 protected:
  // An image of n pseudo-random bytes (CR, LF and dashes included).
  fs::path image(const std::string& name, size_t n) {
    std::string bytes(n, '\0');
    uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 7;
    for (auto& c : bytes) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    fs::path p = dir_ / name;
    EXPECT_TRUE(writeFile(p, bytes, 0644));
    return p;
  }

  // A job of the batch MG1B001_foil with a fresh upload id; the front is
  // given to post().
  static scanJob job(fs::path back = {}, std::string cost = "") {
    return scanJob{{"MG1B001_foil", {}, {"MG1B001", "foil", "mtg"}, std::move(cost)},
                   {{}, std::move(back)},
                   newUUID().value_or("")};
  }

  Result<std::string> post(httpDoer& doer, const std::string& url, const std::string& tok, fs::path front,
                           scanJob j = job()) {
    j.Images.Front = std::move(front);
    return serviceClient({url, tok}, doer, sleep_).postScan(j);
  }

  // A GET or POST to a control endpoint of the service, over a doer of its own.
  static json control(const scanServiceProcess& svc, const std::string& method, const std::string& path,
                      const std::string& body = "", curlSettings settings = {}) {
    curlDoer doer(std::move(settings));
    httpRequest req;
    req.method = method;
    req.url = svc.baseURL() + path;
    req.headers = {{"Authorization", "Bearer " + token}};
    if (method == "POST") req.body = std::make_shared<const std::string>(body);
    auto resp = doer.Do(req);
    EXPECT_TRUE(resp) << (resp ? "" : resp.error().message);
    if (!resp) return json();
    EXPECT_EQ(resp->status, 200) << resp->body;
    return json::parse(resp->body, nullptr, false);
  }

  testing::scratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
  recordingSleeper sleep_;
};

TEST_F(Transport, PartsArriveAsSent) {
  scanServiceProcess stored(token, {"--store", (dir_ / "store").string()});
  ASSERT_TRUE(stored.started());
  fs::path front = image("front.jpg", 300 * 1024), back = image("back \"2\".jpg", 70 * 1024);

  curlDoer doer;
  auto id = post(doer, stored.baseURL(), token, front, job(back, "0.12"));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "1");

  auto saved = [&](const char* part) { return readFile(dir_ / "store" / "1" / part).value_or("?"); };
  EXPECT_EQ(saved("image"), readFile(front).value());
  EXPECT_EQ(saved("image_back"), readFile(back).value());
  EXPECT_EQ(saved("game"), "mtg");
  EXPECT_EQ(saved("batch_code"), "MG1B001");
  EXPECT_EQ(saved("finish"), "foil");
  EXPECT_EQ(saved("acquired_price"), "0.12");
  EXPECT_EQ(saved("capture_source"), "scanner");
  json parts = json::parse(saved("parts.json"));
  EXPECT_EQ(parts[0]["filename"], "front.jpg");
  EXPECT_EQ(parts[1]["filename"], "back \"2\".jpg");

  json reqs = control(stored, "GET", "/control/requests");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["parts"], json({"image", "image_back", "game", "batch_code", "finish", "acquired_price",
                                    "capture_source", "client_upload_id"}));
  EXPECT_EQ(reqs[0]["auth"], "valid");
  EXPECT_EQ(reqs[0]["user_agent"], "tarn-scan/1.8.0");
  EXPECT_EQ(reqs[0]["expect"], "");  // the body went without waiting for 100 Continue
  EXPECT_EQ(reqs[0]["client_upload_id"], saved("client_upload_id"));
}

TEST_F(Transport, RetriedPostResendsTheIdenticalBody) {
  scanServiceProcess svc(token, {"--script", "503,429:4,drop,201"});
  ASSERT_TRUE(svc.started());
  curlDoer doer;
  auto id = post(doer, svc.baseURL(), token, image("a.jpg", 150 * 1024));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "1");
  EXPECT_THAT(sleep_.waits, ElementsAre(1s, 4s, 3s));  // 503: n, 429: Retry-After, dropped: n

  json reqs = control(svc, "GET", "/control/requests");
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[2]["dropped"], true);
  for (const auto& r : reqs) {
    EXPECT_EQ(r["digest"], reqs[0]["digest"]);
    EXPECT_EQ(r["content_type"], reqs[0]["content_type"]);  // same boundary
    EXPECT_EQ(r["content_length"], reqs[0]["content_length"]);
    EXPECT_EQ(r["client_upload_id"], reqs[0]["client_upload_id"]);
  }
  EXPECT_EQ(control(svc, "GET", "/control/stats")["jobs"], 1);
}

TEST_F(Transport, LostAnswerIsResentWithoutMakingASecondJob) {
  scanServiceProcess svc(token, {"--script", "lost"});
  ASSERT_TRUE(svc.started());
  curlDoer doer;
  auto id = post(doer, svc.baseURL(), token, image("a.jpg", 1000));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "1");
  EXPECT_THAT(sleep_.waits, ElementsAre(1s));
  EXPECT_EQ(control(svc, "GET", "/control/stats")["jobs"], 1);
}

TEST_F(Transport, ManyJobsShareOneConnection) {
  for (bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    std::vector<std::string> args;
    if (https) {
      ASSERT_TRUE(pki().ok);
      args = {"--cert", pki().serverCert.string(), "--key", pki().serverKey.string()};
    }
    scanServiceProcess svc(token, args, https);
    ASSERT_TRUE(svc.started());
    curlSettings settings;
    settings.caFile = pki().caCert.string();
    curlDoer doer(settings);
    fs::path front = image("a.jpg", 20 * 1024);
    for (int i = 1; i <= 25; ++i) {
      auto id = post(doer, svc.baseURL(), token, front);
      ASSERT_TRUE(id) << id.error().message;
      EXPECT_EQ(*id, std::to_string(i));
    }
    json stats = control(svc, "GET", "/control/stats", "", settings);
    EXPECT_EQ(stats["requests"], 25);
    EXPECT_EQ(stats["jobs"], 25);
    EXPECT_EQ(stats["connections"], 1);
  }
}

TEST_F(Transport, GetAfterPostIsAPlainGetAndCompressedAnswersAreDecoded) {
  scanServiceProcess svc(token);
  ASSERT_TRUE(svc.started());
  curlDoer doer;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(post(doer, svc.baseURL(), token, image("a.jpg", 5000)));
  control(svc, "POST", "/control/status?id=2&status=completed");

  httpRequest get;
  get.method = "GET";
  get.url = svc.baseURL() + "/api/scans/?pending=true";
  get.headers = {{"Authorization", "Bearer " + token}};
  auto resp = doer.Do(get);
  ASSERT_TRUE(resp) << resp.error().message;
  EXPECT_EQ(resp->status, 200);
  EXPECT_NE(resp->header("Content-Encoding"), "");  // it came compressed...
  json list = json::parse(resp->body, nullptr, false);  // ...and is handed over decoded
  ASSERT_TRUE(list.is_array()) << resp->body;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], 1);
  EXPECT_EQ(list[1]["id"], 3);

  json reqs = control(svc, "GET", "/control/requests");
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[3]["method"], "GET");
  EXPECT_EQ(reqs[3]["content_type"], "");  // nothing of the POST carried over
  EXPECT_EQ(reqs[3]["content_length"], "");
  EXPECT_EQ(control(svc, "GET", "/control/stats")["connections"], 1);
}

TEST_F(Transport, WrongTokenIsUnauthorized) {
  scanServiceProcess svc(token);
  ASSERT_TRUE(svc.started());
  curlDoer doer;
  auto id = post(doer, svc.baseURL(), "wrong", image("a.jpg", 10));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "401 unauthorized");
  EXPECT_THAT(svc.output(), Not(HasSubstr(token)));
}

TEST_F(Transport, ServiceRefusesABadJobWithItsReason) {
  scanServiceProcess svc(token);
  ASSERT_TRUE(svc.started());
  curlDoer doer;
  scanJob bad = job();
  bad.Batch.Identity.Game = "chess";
  auto id = post(doer, svc.baseURL(), token, image("a.jpg", 10), bad);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "HTTP 400 unknown game chess");
}

TEST_F(Transport, HTTPSTrustsOnlyTheConfiguredRoots) {
  ASSERT_TRUE(pki().ok);
  scanServiceProcess good(token, {"--cert", pki().serverCert.string(), "--key", pki().serverKey.string()}, true);
  scanServiceProcess rogue(token, {"--cert", pki().rogueCert.string(), "--key", pki().rogueKey.string()}, true);
  ASSERT_TRUE(good.started() && rogue.started());
  fs::path front = image("a.jpg", 1000);

  // The private CA through SSL_CERT_FILE, as on a LAN server.
  ::setenv("SSL_CERT_FILE", pki().caCert.string().c_str(), 1);
  {
    curlDoer doer;
    auto id = post(doer, good.baseURL("localhost"), token, front);
    EXPECT_TRUE(id) << id.error().message;
    auto refused = post(doer, rogue.baseURL(), token, front);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, StartsWith("post " + rogue.baseURL() + "/api/scans/: SSL certificate problem"));
    EXPECT_THAT(refused.error().message, Not(HasSubstr(token)));
  }
  ::unsetenv("SSL_CERT_FILE");
  // The system's roots know nothing of the test CA.
  curlDoer system;
  auto refused = post(system, good.baseURL(), token, front);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr("certificate"));
}

TEST_F(Transport, StalledAnswerFailsAfterTheIdleLimit) {
  scanServiceProcess svc(token, {"--script", "delay:3"});
  ASSERT_TRUE(svc.started());
  curlSettings settings;
  settings.idleLimit = 1s;
  curlDoer doer(settings);
  httpRequest get;
  get.method = "GET";
  get.url = svc.baseURL() + "/api/scans/";
  get.headers = {{"Authorization", "Bearer " + token}};
  auto start = std::chrono::steady_clock::now();
  auto resp = doer.Do(get);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message, "get " + get.url + ": no data moved for 1s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
}

TEST_F(Transport, StalledOrDroppedAnswerIsARetriedTransportError) {
  scanServiceProcess svc(token, {"--script", "delay:3,drop,201"});
  ASSERT_TRUE(svc.started());
  curlSettings settings;
  settings.idleLimit = 1s;
  curlDoer doer(settings);
  auto id = post(doer, svc.baseURL(), token, image("a.jpg", 1000));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "1");
  EXPECT_THAT(sleep_.waits, ElementsAre(1s, 2s));
}

TEST_F(Transport, TransportErrorNamesMethodURLAndCause) {
  // A port that was free a moment ago: nothing listens there.
  int closedPort = 0;
  {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    closedPort = ntohs(addr.sin_port);
    ::close(fd);
  }
  curlDoer doer;
  httpRequest req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/api/scans/";
  req.headers = {{"Authorization", "Bearer " + token}};
  req.body = std::make_shared<const std::string>("x");
  auto resp = doer.Do(req);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message, StartsWith("post " + req.url + ": failed to connect to 127.0.0.1 port"));
  EXPECT_EQ(resp.error().message.find('\n'), std::string::npos);
  EXPECT_THAT(resp.error().message, Not(HasSubstr(token)));

  req.url = "http://user:secret@127.0.0.1:" + std::to_string(closedPort) + "/";
  resp = doer.Do(req);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message, StartsWith("post http://user:xxxxx@127.0.0.1:"));
}

// tools/rogue_service.cc as a child process: one way of misbehaving per
// process, on a free loopback port.
class rogueProcess {
 public:
  explicit rogueProcess(std::vector<std::string> args)
      : child_(argv(std::move(args)), dir_.path() / "stdout.txt", dir_.path() / "stderr.txt") {
    if (!child_.started()) return;
    std::string address = testing::waitForLine(dir_.path() / "stdout.txt", "listening on ", 15s);
    if (auto colon = address.rfind(':'); colon != std::string::npos) port_ = std::atoi(address.c_str() + colon + 1);
  }
  ~rogueProcess() {
    child_.kill(SIGTERM);
    child_.wait();
  }
  bool started() const { return port_ > 0; }
  std::string url(const std::string& path = "/api/scans/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string output() const { return readFile(dir_.path() / "stdout.txt").value_or(""); }

 private:
  static std::vector<std::string> argv(std::vector<std::string> args) {
    args.insert(args.begin(), TARN_ROGUE_EXE);
    return args;
  }
  testing::scratchDir dir_;
  testing::childProcess child_;
  int port_ = 0;
};

// Counts what reaches it and keeps nothing.
class countingReader : public bodyReader {
 public:
  Status restart() override {
    ++restarts;
    bytes = 0;
    return {};
  }
  Status write(std::string_view piece) override {
    bytes += piece.size();
    return {};
  }
  int restarts = 0;
  uint64_t bytes = 0;
};

httpRequest getOf(const std::string& url, bodyReader* reader = nullptr) {
  httpRequest req;
  req.method = "GET";
  req.url = url;
  req.headers = {{"Authorization", "Bearer " + token}};
  req.reader = reader;
  return req;
}

TEST_F(Transport, AnAnswerOfAnySizeIsKeptOnlyInPart) {
  rogueProcess rogue({"big-201", std::to_string(20 << 20)});
  ASSERT_TRUE(rogue.started());
  curlDoer doer;
  countingReader counted;
  auto resp = doer.Do(getOf(rogue.url(), &counted));
  ASSERT_TRUE(resp) << resp.error().message;
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body.size(), keptBodyBytes);
  EXPECT_TRUE(resp->bodyCut);
  EXPECT_EQ(counted.bytes, uint64_t{20 << 20});
  EXPECT_EQ(counted.restarts, 1);

  // The id is read from the stream, the padding after it never held.
  auto id = post(doer, rogue.url(""), token, image("a.jpg", 1000));
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, "7");
}

TEST_F(Transport, AJobListIsWrittenWholeOnce) {
  const int bytes = 3 << 20;
  rogueProcess rogue({"big-200", std::to_string(bytes)});
  ASSERT_TRUE(rogue.started());
  curlDoer doer;
  std::ostringstream out;
  ASSERT_TRUE(serviceClient({rogue.url(""), token}, doer, sleep_).listJobs({}, out));
  std::string want;
  want.reserve(bytes);
  for (int id = 1; want.size() < static_cast<size_t>(bytes); ++id)
    want += "{\"id\":" + std::to_string(id) + ",\"status\":\"pending\",\"game\":\"mtg\"}\n";
  want.resize(bytes);
  if (want.back() != '\n') want += '\n';
  EXPECT_TRUE(out.str() == want) << out.str().size() << " bytes against " << want.size();
}

TEST_F(Transport, ABodyBeyondTheCapFailsWithoutHoldingIt) {
  // 4 GiB of spaces, gzip-compressed; the cap stops it at 8 MiB inflated.
  rogueProcess rogue({"gzip-bomb", "4"});
  ASSERT_TRUE(rogue.started());
  curlSettings settings;
  settings.maxAnswerBytes = 8 << 20;
  curlDoer doer(settings);
  auto resp = doer.Do(getOf(rogue.url()));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message, "get " + rogue.url() + ": answer larger than 8 MiB");
}

TEST_F(Transport, AReaderThatThrowsFailsTheRequestOnly) {
  struct throwing : bodyReader {
    Status restart() override { return {}; }
    Status write(std::string_view) override { throw std::bad_alloc(); }
  } reader;
  rogueProcess rogue({"big-201", "100000"});
  ASSERT_TRUE(rogue.started());
  curlDoer doer;
  auto resp = doer.Do(getOf(rogue.url(), &reader));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message, "get " + rogue.url() + ": out of memory");
  // The doer is still good for the next request.
  countingReader counted;
  resp = doer.Do(getOf(rogue.url(), &counted));
  ASSERT_TRUE(resp) << resp.error().message;
  EXPECT_EQ(counted.bytes, 100000u);
}

TEST_F(Transport, ADripFailsAtTheSpeedFloorWhereverItDrips) {
  // Bytes keep coming, so the idle limit never fires; headers count as bytes
  // moving too. The floor over the same second ends both.
  // (A header counts once its line is whole: those lines are short.)
  for (auto [mode, pause] : {std::pair{"drip-body", "0.2"}, std::pair{"drip-headers", "0.04"}}) {
    SCOPED_TRACE(mode);
    rogueProcess rogue({mode, pause});
    ASSERT_TRUE(rogue.started());
    curlSettings settings;
    settings.idleLimit = 1s;
    settings.minBytesPerIdleLimit = 100;
    curlDoer doer(settings);
    auto start = std::chrono::steady_clock::now();
    auto resp = doer.Do(getOf(rogue.url()));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message, "get " + rogue.url() + ": fewer than 100 bytes moved in 1s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  }
}

TEST_F(Transport, AnErrorBodyCannotForgeLogLines) {
  rogueProcess rogue({"forged-500"});
  ASSERT_TRUE(rogue.started());
  curlDoer doer;
  auto id = post(doer, rogue.url(""), token, image("a.jpg", 1000));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message,
            "HTTP 500 boom\\nuploaded=1 skipped=0 failed=0 ignored=0\\nFAIL /scans/other.jpg: fake\\x1b[2J\\x00tail");
}

TEST_F(Transport, HTTPSIsNeverRedirectedToPlainHTTP) {
  ASSERT_TRUE(pki().ok);
  rogueProcess plain({"record"});
  ASSERT_TRUE(plain.started());
  scanServiceProcess svc(token,
                         {"--cert", pki().serverCert.string(), "--key", pki().serverKey.string(), "--script",
                          "redirect:" + plain.url()},
                         true);
  ASSERT_TRUE(svc.started());
  curlSettings settings;
  settings.caFile = pki().caCert.string();
  curlDoer doer(settings);
  httpRequest req = getOf(svc.baseURL() + "/api/scans/");
  req.method = "POST";
  req.body = std::make_shared<const std::string>("the image");
  auto resp = doer.Do(req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().message, "post " + req.url + ": refused a redirect from https to another scheme");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(plain.output().find("received"), std::string::npos) << plain.output();

  // Plain http may still be redirected to plain http.
  rogueProcess hop({"redirect", plain.url("/landed")});
  ASSERT_TRUE(hop.started());
  resp = doer.Do(getOf(hop.url()));
  ASSERT_TRUE(resp) << resp.error().message;
  EXPECT_EQ(resp->body, "ok");
}

// Two in-process servers on 127.0.0.1: "here" redirects, to itself or to
// "there", which is reached under another host name (localhost). Both record
// what arrives.
class Redirects : public ::testing::Test {
 protected:
  struct seen {
    std::string method, path, auth, body;
  };

  void SetUp() override {
    for (auto* s : {&here_, &there_}) {
      s->Get(".*", [this](const httplib::Request& r, httplib::Response& res) { land(r, res); });
      s->Post(".*", [this](const httplib::Request& r, httplib::Response& res) { land(r, res); });
    }
    herePort_ = here_.bind_to_any_port("127.0.0.1");
    therePort_ = there_.bind_to_any_port("127.0.0.1");
    threads_.emplace_back([this] { here_.listen_after_bind(); });
    threads_.emplace_back([this] { there_.listen_after_bind(); });
    while (!here_.is_running() || !there_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    here_.stop();
    there_.stop();
    for (auto& t : threads_) t.join();
  }

  void land(const httplib::Request& r, httplib::Response& res) {
    std::lock_guard lock(mu_);
    log_.push_back({r.method, r.path, r.get_header_value("Authorization"), r.body});
    if (r.path.starts_with("/to/")) {  // /to/CODE/HOST/PATH...
      auto rest = r.path.substr(4);
      int code = std::stoi(rest.substr(0, 3));
      rest = rest.substr(4);
      auto slash = rest.find('/');
      std::string host = rest.substr(0, slash);
      int port = host == "localhost" ? therePort_ : herePort_;
      if (host == "there") {  // the other server under the same host name
        host = "127.0.0.1";
        port = therePort_;
      }
      res.set_redirect("http://" + host + ":" + std::to_string(port) + rest.substr(slash), code);
      return;
    }
    res.set_content("landed", "text/plain");
  }

  Result<httpResponse> post(const std::string& path) {
    curlDoer doer;
    httpRequest req;
    req.method = "POST";
    req.url = "http://127.0.0.1:" + std::to_string(herePort_) + path;
    req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/octet-stream"}};
    req.body = std::make_shared<const std::string>("the body");
    return doer.Do(req);
  }

  httplib::Server here_, there_;
  int herePort_ = 0, therePort_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::vector<seen> log_;
};

TEST_F(Redirects, SameHostKeepsAuthorizationAndTemporaryRedirectResendsTheBody) {
  for (int code : {307, 308}) {
    log_.clear();
    auto resp = post("/to/" + std::to_string(code) + "/127.0.0.1/landing");
    ASSERT_TRUE(resp) << resp.error().message;
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, "landed");
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[1].method, "POST");
    EXPECT_EQ(log_[1].path, "/landing");
    EXPECT_EQ(log_[1].body, "the body");
    EXPECT_EQ(log_[1].auth, "Bearer " + token);
  }
}

TEST_F(Redirects, SeeOtherAndFoundTurnAPostIntoAGetWithoutBody) {
  for (int code : {301, 302, 303}) {
    log_.clear();
    auto resp = post("/to/" + std::to_string(code) + "/127.0.0.1/landing");
    ASSERT_TRUE(resp) << resp.error().message;
    EXPECT_EQ(resp->status, 200);
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_EQ(log_[1].method, "GET") << code;
    EXPECT_EQ(log_[1].body, "");
  }
}

TEST_F(Redirects, AnotherHostOrPortNeverSeesTheAuthorization) {
  for (const char* where : {"localhost", "there"}) {  // another host; the same host on another port
    log_.clear();
    auto resp = post(std::string("/to/307/") + where + "/landing");
    ASSERT_TRUE(resp) << where << ": " << resp.error().message;
    EXPECT_EQ(resp->status, 200) << where;
    ASSERT_EQ(log_.size(), 2u) << where;
    EXPECT_EQ(log_[0].auth, "Bearer " + token) << where;
    EXPECT_EQ(log_[1].path, "/landing") << where;
    EXPECT_EQ(log_[1].body, "the body") << where;
    EXPECT_EQ(log_[1].auth, "") << where;
  }
}

TEST_F(Redirects, StopsAfterTenRedirects) {
  // Eleven hops: /to/307/127.0.0.1/to/307/... nested eleven times.
  std::string path = "/landing";
  for (int i = 0; i < 11; ++i) path = "/to/307/127.0.0.1" + path;
  auto resp = post(path);
  ASSERT_FALSE(resp);
  EXPECT_THAT(resp.error().message, HasSubstr("maximum (10) redirects followed"));
  log_.clear();
  path = "/landing";
  for (int i = 0; i < 10; ++i) path = "/to/307/127.0.0.1" + path;
  resp = post(path);
  ASSERT_TRUE(resp) << resp.error().message;
  EXPECT_EQ(resp->body, "landed");
}

}  // namespace
}  // namespace tarn
