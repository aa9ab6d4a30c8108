// scan-service: a local stand-in for the seller's scan service, for
// development, tests and demonstrations. It answers the scans endpoint the way
// the client relies on (bearer token, multipart scan jobs, job listing) and
// can be told to misbehave (gateway errors, 429 with Retry-After, delays,
// dropped connections) so the client's retry policy can be exercised over a
// real socket.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Printed to stdout with exit 0 for --help, and to stderr after an unknown option or a missing
// token.
constexpr const char* usage =
    "usage: scan-service --token TOKEN [options]\n"
    "\n"
    "A local stand-in for the scan service. It prints \"listening on HOST:PORT\" as\n"
    "its first line, then one line per request (method, path, status).\n"
    "\n"
    "Options:\n"
    "  --token TOKEN     the bearer token every request must carry (required)\n"
    "  --host HOST       address to listen on (default 127.0.0.1)\n"
    "  --port N          port to listen on; 0 picks a free one (default 0)\n"
    "  --cert FILE       serve HTTPS with this PEM certificate (chain)...\n"
    "  --key FILE        ...and this PEM private key\n"
    "  --store DIR       save every created job's parts under DIR/<id>/\n"
    "  --script LIST     answers for the next requests to /api/scans/ (see below)\n"
    "  --delay-ms N      wait N milliseconds before answering each request to\n"
    "                    /api/scans/ (a slow service)\n"
    "  -h, --help        print this text\n"
    "\n"
    "Endpoints (all need \"Authorization: Bearer TOKEN\"):\n"
    "  POST /api/scans/        create a scan job from a multipart/form-data body\n"
    "                          with the parts image, image_back (optional), game,\n"
    "                          batch_code, finish, acquired_price (optional),\n"
    "                          capture_source and client_upload_id; answers 201\n"
    "                          {\"id\": N}, 400 with a text body for a bad job, 401\n"
    "                          for a missing or wrong token. A client_upload_id\n"
    "                          seen before answers 201 with the job made for it.\n"
    "  GET  /api/scans/        the jobs as a JSON array; filters ?pending=true|false\n"
    "                          and ?status=NAME\n"
    "  POST /control/script    replace the script with the request body (a LIST)\n"
    "  POST /control/status    ?id=N&status=NAME sets a job's status\n"
    "                          (\"pending\" keeps it pending)\n"
    "  GET  /control/stats     {\"connections\": distinct client connections,\n"
    "                          \"requests\": requests to /api/scans/, \"jobs\": N}\n"
    "  GET  /control/requests  one record per request to /api/scans/: method,\n"
    "                          status, auth (valid/invalid/missing), content type\n"
    "                          and length, part names in order, a digest of the\n"
    "                          parts, client_upload_id, client port\n"
    "  POST /control/reset     forget the stats and request records\n"
    "\n"
    "Script: a comma-separated list; each request to /api/scans/ takes the next\n"
    "item, and an empty script means normal answers. Items:\n"
    "  ok, 200, 201    answer normally\n"
    "  CODE            answer with that status and a short text body (401, 503...)\n"
    "  CODE:VALUE      the same with a Retry-After header holding VALUE (429:7)\n"
    "  delay:SECONDS   wait that long (fractions allowed), then answer normally\n"
    "  drop            send headers, then close the connection mid-answer\n"
    "  lost            create the job, then drop the connection (the answer is lost)\n"
    "  redirect:URL    answer 307 with Location URL\n"
    "\n"
    "Example: scan-service --token dev --port 8080 --script \"503,429:7,delay:3,drop,201\"\n";

// One scripted answer. what picks the branch; code and retryAfter matter only for status, location
// only for redirect, and seconds only for delay. A default-constructed action is a normal answer.
struct action {
  enum kind { normal, status, delay, drop, lost, redirect } what = normal;
  int code = 0;
  std::string retryAfter;
  std::string location;
  double seconds = 0;
};

// Fixed words are tried first, then the two patterns, using regex_match, which must cover the
// whole item. "429:7" gives status 429 with Retry-After 7, and "503" gives 503 with no header.
// "delay:1.5" waits 1.5 seconds, while "delay:.5" and "600" match nothing, which fails the whole
// script.
std::optional<action> parseAction(const std::string& item) {
  action a;
  if (item == "ok" || item == "200" || item == "201") return a;
  if (item == "drop") {
    a.what = action::drop;
    return a;
  }
  if (item == "lost") {
    a.what = action::lost;
    return a;
  }
  if (item.starts_with("redirect:")) {
    a.what = action::redirect;
    // Everything after the nine-character "redirect:" is the URL. It cannot hold a comma, because
    // the script was already split on commas.
    a.location = item.substr(9);
    return a;
  }
  std::smatch m;
  static const std::regex delayForm(R"(delay:(\d+(\.\d+)?))");
  // The first digit must be 1 to 5, and any text after the colon is kept as is. "429:" therefore
  // leaves retryAfter empty and sends no Retry-After.
  static const std::regex statusForm(R"(([1-5]\d\d)(:(.*))?)");
  if (std::regex_match(item, m, delayForm)) {
    a.what = action::delay;
    a.seconds = std::stod(m[1]);
    return a;
  }
  if (std::regex_match(item, m, statusForm)) {
    a.what = action::status;
    a.code = std::stoi(m[1]);
    a.retryAfter = m[3];
    return a;
  }
  return std::nullopt;
}

// Empty items are skipped, so "503,,201" and a trailing comma are accepted. Surrounding spaces are
// trimmed, so "503, 429:7 " gives two actions. One bad item rejects the whole text, and both
// callers then keep the script they already had.
std::optional<std::deque<action>> parseScript(const std::string& text) {
  std::deque<action> script;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(0, item.find_first_not_of(" \t\r\n"));
    // An all-whitespace item is cleared by the first erase, since find_first_not_of returns npos.
    // Here npos + 1 wraps to 0, so erase(0) leaves it empty and it is skipped.
    item.erase(item.find_last_not_of(" \t\r\n") + 1);
    if (item.empty()) continue;
    auto a = parseAction(item);
    if (!a) return std::nullopt;
    script.push_back(*a);
  }
  return script;
}

// The parser hands quoted names over as written; undo the backslash escapes
// of a quoted string (line breaks stay percent-encoded, as clients send them).
std::string unescape(const std::string& s) {
  // Drops each backslash and keeps the character after it as is, so a\"b becomes a"b. A lone
  // backslash at the end is kept.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// One multipart part, with its content gathered in full. isFile is true when the part header
// carried a filename.
struct part {
  std::string name, filename, contentType, content;
  bool isFile = false;
};

// fields holds each text part by its name. The image parts keep only their file name and size, and
// a new job starts as pending.
struct job {
  long long id = 0;
  std::map<std::string, std::string> fields;
  std::string image, imageBack;  // file names
  size_t imageBytes = 0, imageBackBytes = 0;
  std::string status = "pending";
  std::string createdAt;
};

// Filled by parseArgs. script is moved into the service when the service is built.
struct options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string token, cert, key, store;
  std::deque<action> script;
  int delayMs = 0;
};

// Formats the current UTC time to whole seconds with the C++20 calendar types: year_month_day
// splits the date, and hh_mm_ss splits the time since midnight.
std::string nowUTC() {
  using namespace std::chrono;
  auto now = floor<seconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss hms{now - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

// FNV-1a over the parts in order: equal digests mean the same parts arrived.
std::string digestOf(const std::vector<part>& parts) {
  // The 64-bit FNV-1a offset basis and prime. Mixing a 0xff after each field makes the place where
  // one field ends part of the hash.
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0xff) * 1099511628211ULL;  // field separator
  };
  for (const auto& p : parts) {
    mix(p.name);
    mix(p.filename);
    mix(p.contentType);
    mix(p.content);
  }
  char buf[17];
  // Sixteen hex digits plus the terminating NUL fill the 17-byte buffer.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

class service {
 public:
  // opt_ is declared before script_, so it is built first, and script_ then takes the script out
  // of opt_, not out of the moved-from parameter. Reordering those members would move from an
  // empty deque.
  explicit service(options opt) : opt_(std::move(opt)), script_(std::move(opt_.script)) {}

  // The POST scans handler uses the content-reader form, so readParts receives the body as httplib
  // streams it. Every control endpoint checks the token before doing anything.
  void routes(httplib::Server& svr) {
    svr.Post("/api/scans/", [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { postScan(req, res, reader); });
    svr.Get("/api/scans/", [this](const httplib::Request& req, httplib::Response& res) { listScans(req, res); });
    svr.Post("/control/script", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      auto script = parseScript(req.body);
      // A rejected script answers 400 and leaves the current script in place.
      if (!script) return text(res, 400, "bad script");
      std::lock_guard lock(mu_);
      script_ = std::move(*script);
      text(res, 200, "ok");
    });
    svr.Post("/control/status", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::string status = req.get_param_value("status");
      long long id = std::atoll(req.get_param_value("id").c_str());
      std::lock_guard lock(mu_);
      for (auto& j : jobs_) {
        // atoll of a missing or non-numeric id gives 0, which no job has, since ids start at 1. An
        // empty status also matches nothing, so both cases answer 404.
        if (j.id == id && !status.empty()) {
          j.status = status;
          return text(res, 200, "ok");
        }
      }
      text(res, 404, "no such job");
    });
    svr.Get("/control/stats", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::lock_guard lock(mu_);
      // connections counts distinct address and port pairs, so a client that reuses one keep-alive
      // connection counts once.
      json j = {{"connections", connections_.size()}, {"requests", records_.size()}, {"jobs", jobs_.size()}};
      res.set_content(j.dump() + "\n", "application/json");
    });
    svr.Get("/control/requests", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::lock_guard lock(mu_);
      res.set_content(records_.dump() + "\n", "application/json");
    });
    svr.Post("/control/reset", [this](const httplib::Request& req, httplib::Response& res) {
      if (!authorized(req, res)) return;
      std::lock_guard lock(mu_);
      // Reset clears only stats and records; jobs, ids and the script stay.
      connections_.clear();
      records_ = json::array();
      text(res, 200, "ok");
    });
  }

 private:
  static void text(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body + "\n", "text/plain; charset=utf-8");
  }

  // "valid", "invalid" or "missing"; the token itself is never kept or shown.
  std::string authState(const httplib::Request& req) const {
    if (!req.has_header("Authorization")) return "missing";
    std::string got = req.get_header_value("Authorization");
    std::string want = "Bearer " + opt_.token;
    unsigned diff = got.size() != want.size();
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
      diff |= static_cast<unsigned char>(got[i] ^ want[i]);
    return diff == 0 ? "valid" : "invalid";
  }

  bool authorized(const httplib::Request& req, httplib::Response& res) const {
    std::string state = authState(req);
    if (state == "valid") return true;
    text(res, 401, state == "missing" ? "authentication credentials were not provided" : "invalid token");
    return false;
  }

  // Counts the connection and takes the next scripted action.
  action arrive(const httplib::Request& req) {
    if (opt_.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opt_.delayMs));
    std::lock_guard lock(mu_);
    connections_.insert({req.remote_addr, req.remote_port});
    if (script_.empty()) return {};
    action a = script_.front();
    script_.pop_front();
    return a;
  }

  // Runs after the answer is settled, so status shows scripted answers too. dropped is read back
  // from the marker header that dropConnection sets.
  void record(const httplib::Request& req, const httplib::Response& res, const std::vector<part>& parts,
              const std::string& uploadID) {
    json names = json::array();
    for (const auto& p : parts) names.push_back(p.name);
    json r = {{"method", req.method},
              {"path", req.path},
              {"status", res.status},
              {"dropped", res.get_header_value("X-Scan-Service") == "dropped"},
              {"auth", authState(req)},
              {"content_type", req.get_header_value("Content-Type")},
              {"content_length", req.get_header_value("Content-Length")},
              {"user_agent", req.get_header_value("User-Agent")},
              {"expect", req.get_header_value("Expect")},
              {"parts", names},
              {"digest", digestOf(parts)},
              {"client_upload_id", uploadID},
              {"client_port", req.remote_port}};
    std::lock_guard lock(mu_);
    records_.push_back(std::move(r));
  }

  // Headers go out, then the connection closes before the promised body.
  static void dropConnection(httplib::Response& res) {
    res.status = 200;
    // The marker header lets record and the logger tell this answer apart from a real 200.
    res.set_header("X-Scan-Service", "dropped");
    res.set_content_provider(
        64, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
  }

  // Applies a scripted action that replaces the answer; false: answer normally.
  bool scripted(const action& a, httplib::Response& res) {
    switch (a.what) {
      case action::status:
        text(res, a.code, "scripted answer " + std::to_string(a.code));
        if (!a.retryAfter.empty()) res.set_header("Retry-After", a.retryAfter);
        return true;
      case action::drop:
        dropConnection(res);
        return true;
      case action::redirect:
        res.set_redirect(a.location, 307);
        return true;
      case action::delay:
        std::this_thread::sleep_for(std::chrono::duration<double>(a.seconds));
        return false;
      default:
        return false;
    }
  }

  // The header callback opens a new part and the content callback appends to the last one opened.
  // A body that is not multipart goes into raw and leaves parts empty.
  static std::vector<part> readParts(const httplib::Request& req, const httplib::ContentReader& reader,
                                     std::string& raw) {
    std::vector<part> parts;
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& h) {
            // Names and filenames are unescaped before any check, so validate and store see the
            // plain names.
            parts.push_back({unescape(h.name), unescape(h.filename), h.content_type, "", !h.filename.empty()});
            return true;
          },
          [&](const char* data, size_t n) {
            parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, size_t n) {
        raw.append(data, n);
        return true;
      });
    }
    return parts;
  }

  // The reason a job is refused, or "" for a good one.
  static std::string validate(const std::vector<part>& parts, bool multipart) {
    static const std::set<std::string> games = {"lorcana", "mtg", "riftbound", "pokemon", "fab"};
    static const std::set<std::string> fileParts = {"image", "image_back"};
    static const std::set<std::string> textParts = {"game", "batch_code", "finish", "acquired_price",
                                                    "capture_source", "client_upload_id"};
    static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    static const std::regex price(R"(\d+\.\d\d)");
    if (!multipart) return "expected a multipart/form-data body";
    std::map<std::string, const part*> byName;
    for (const auto& p : parts) {
      if (!fileParts.count(p.name) && !textParts.count(p.name)) return "unexpected part " + p.name;
      if (byName.count(p.name)) return "part " + p.name + " given twice";
      if (fileParts.count(p.name) != static_cast<size_t>(p.isFile))
        return "part " + p.name + (p.isFile ? " must not be a file" : " must be a file");
      byName[p.name] = &p;
    }
    // After this loop every name looked up below with byName[...] is present, so operator[] never
    // inserts a null pointer. acquired_price, the one optional text part, is checked with count
    // before it is used.
    for (const char* need : {"image", "game", "batch_code", "finish", "capture_source", "client_upload_id"})
      if (!byName.count(need)) return std::string("missing part ") + need;
    for (const char* img : {"image", "image_back"}) {
      auto it = byName.find(img);
      if (it == byName.end()) continue;
      if (it->second->content.empty()) return std::string(img) + " is empty";
      // The limit is 10 * 1024 * 1024 = 10485760 bytes; an image of exactly that size passes.
      if (it->second->content.size() > 10 * 1024 * 1024) return std::string(img) + " is larger than 10 MB";
    }
    if (!games.count(byName["game"]->content)) return "unknown game " + byName["game"]->content;
    for (const char* need : {"batch_code", "finish", "capture_source"})
      if (byName[need]->content.empty()) return std::string(need) + " is empty";
    if (!std::regex_match(byName["client_upload_id"]->content, uuid)) return "client_upload_id is not a UUID";
    if (byName.count("acquired_price") && !std::regex_match(byName["acquired_price"]->content, price))
      return "acquired_price must have two decimals";
    return "";
  }

  // Does nothing without --store. Errors from creating the directory and from the writes are not
  // reported, and the job is created either way.
  void store(const job& j, const std::vector<part>& parts) {
    if (opt_.store.empty()) return;
    fs::path dir = fs::path(opt_.store) / std::to_string(j.id);
    std::error_code ec;
    fs::create_directories(dir, ec);
    json list = json::array();
    for (const auto& p : parts) {
      // Part names were checked against the fixed list: safe as file names.
      std::ofstream(dir / p.name, std::ios::binary) << p.content;
      list.push_back({{"name", p.name}, {"filename", p.filename}, {"content_type", p.contentType},
                      {"size", p.content.size()}});
    }
    std::ofstream(dir / "parts.json") << list.dump(2) << "\n";
  }

  // The fixed keys are set first, and then each text part is copied under its own name. No text
  // part name equals a fixed key, so nothing is overwritten. pending is derived from status and is
  // not stored.
  static json toJSON(const job& j) {
    json o = {{"id", j.id},
              {"status", j.status},
              {"pending", j.status == "pending"},
              {"image", j.image},
              {"image_bytes", j.imageBytes},
              {"created_at", j.createdAt}};
    if (!j.imageBack.empty()) {
      o["image_back"] = j.imageBack;
      o["image_back_bytes"] = j.imageBackBytes;
    }
    for (const auto& [k, v] : j.fields) o[k] = v;
    return o;
  }

  // The body is read in full before arrive runs, so the --delay-ms wait and any scripted delay
  // start only after the upload. The record is written last, so it shows the final answer.
  void postScan(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string raw;
    std::vector<part> parts = readParts(req, reader, raw);
    std::string uploadID;
    for (const auto& p : parts)
      if (p.name == "client_upload_id") uploadID = p.content;
    action a = arrive(req);
    finishPost(req, res, a, parts, uploadID);
    record(req, res, parts, uploadID);
  }

  void finishPost(const httplib::Request& req, httplib::Response& res, const action& a,
                  const std::vector<part>& parts, const std::string& uploadID) {
    // The script item is applied before the token and body checks, so it is used up even by a
    // request that would fail them.
    if (scripted(a, res)) return;
    if (!authorized(req, res)) return;
    if (auto why = validate(parts, req.is_multipart_form_data()); !why.empty()) return text(res, 400, why);

    long long id = 0;
    {
      std::lock_guard lock(mu_);
      // A repeated client_upload_id returns the first job's id without comparing the other parts.
      // The resent parts are neither kept nor stored.
      if (auto it = byUploadID_.find(uploadID); it != byUploadID_.end()) {
        id = it->second;  // a resend of a job already made
      } else {
        job j;
        j.id = nextID_++;
        j.createdAt = nowUTC();
        for (const auto& p : parts) {
          if (p.name == "image") {
            j.image = p.filename;
            j.imageBytes = p.content.size();
          } else if (p.name == "image_back") {
            j.imageBack = p.filename;
            j.imageBackBytes = p.content.size();
          } else {
            j.fields[p.name] = p.content;
          }
        }
        id = j.id;
        byUploadID_[uploadID] = id;
        jobs_.push_back(j);
        // store runs while mu_ is held, so writes for concurrent posts never interleave, and other
        // handlers wait for the disk.
        store(j, parts);
      }
    }
    // For lost, the job already exists and is indexed by its upload id, so a retry with the same
    // id gets 201 and that same id.
    if (a.what == action::lost) return dropConnection(res);
    res.status = 201;
    res.set_content(json{{"id", id}}.dump() + "\n", "application/json");
  }

  // pending=true keeps only pending jobs and pending=false only the others. status must match
  // exactly, and both filters apply together, so ?pending=false&status=pending returns an empty
  // array.
  void listScans(const httplib::Request& req, httplib::Response& res) {
    action a = arrive(req);
    if (!scripted(a, res) && authorized(req, res)) {
      std::optional<bool> pending;
      if (req.has_param("pending")) {
        std::string p = req.get_param_value("pending");
        if (p != "true" && p != "false") {
          text(res, 400, "pending must be true or false");
        } else {
          pending = p == "true";
        }
      }
      // res.status is 400 here only if the pending check set it just above, because scripted or
      // unauthorised requests never enter this block.
      if (res.status != 400) {
        std::string status = req.get_param_value("status");
        json list = json::array();
        std::lock_guard lock(mu_);
        for (const auto& j : jobs_) {
          if (pending && (j.status == "pending") != *pending) continue;
          if (!status.empty() && j.status != status) continue;
          list.push_back(toJSON(j));
        }
        res.status = 200;
        res.set_content(list.dump() + "\n", "application/json");
      }
    }
    // A GET carries no parts, so its digest is the offset basis hashed over nothing and is the
    // same for every GET.
    record(req, res, {}, "");
  }

  options opt_;
  std::mutex mu_;
  std::deque<action> script_;
  std::vector<job> jobs_;
  std::map<std::string, long long> byUploadID_;
  // Ids start at 1 and grow by one for each new job; a resend does not use up an id.
  long long nextID_ = 1;
  std::set<std::pair<std::string, int>> connections_;
  json records_ = json::array();
};

// Returns the exit status to stop with (0 for help, 2 for errors), or -1 to go on. Each value
// option takes the next argument even when it looks like an option, so "--token --port" sets the
// token to "--port". A repeated option overwrites the earlier value.
int parseArgs(int argc, char** argv, options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "-h" || a == "--help") {
      std::cout << usage;
      return 0;
    }
    std::optional<std::string> v;
    if (a == "--token" || a == "--host" || a == "--port" || a == "--cert" || a == "--key" || a == "--store" ||
        a == "--script" || a == "--delay-ms") {
      v = value();
      if (!v) {
        std::cerr << "scan-service: " << a << " requires a value\n";
        return 2;
      }
    } else {
      std::cerr << "scan-service: unknown option " << a << "\n" << usage;
      return 2;
    }
    if (a == "--token") opt.token = *v;
    if (a == "--host") opt.host = *v;
    if (a == "--cert") opt.cert = *v;
    if (a == "--key") opt.key = *v;
    if (a == "--store") opt.store = *v;
    if (a == "--port" || a == "--delay-ms") {
      char* end = nullptr;
      long n = std::strtol(v->c_str(), &end, 10);
      // The end pointer must reach the string's end, so "80x" and "" are rejected, and "-1" fails
      // the n < 0 test. Port 0 is allowed and means any free port.
      if (v->empty() || *end || n < 0 || (a == "--port" && n > 65535)) {
        std::cerr << "scan-service: bad " << a << " value " << *v << "\n";
        return 2;
      }
      (a == "--port" ? opt.port : opt.delayMs) = static_cast<int>(n);
    }
    if (a == "--script") {
      auto script = parseScript(*v);
      if (!script) {
        std::cerr << "scan-service: bad --script " << *v << "\n";
        return 2;
      }
      opt.script = std::move(*script);
    }
  }
  if (opt.token.empty()) {
    std::cerr << "scan-service: --token is required\n" << usage;
    return 2;
  }
  // A certificate and a key must be given together or both left out.
  if (opt.cert.empty() != opt.key.empty()) {
    std::cerr << "scan-service: --cert and --key go together\n";
    return 2;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  if (int rc = parseArgs(argc, argv, opt); rc >= 0) return rc;

  std::unique_ptr<httplib::Server> svr;
  if (!opt.cert.empty()) {
    svr = std::make_unique<httplib::SSLServer>(opt.cert.c_str(), opt.key.c_str());
  } else {
    svr = std::make_unique<httplib::Server>();
  }
  if (!svr->is_valid()) {
    std::cerr << "scan-service: cannot load the certificate or key\n";
    return 1;
  }

  // host and the port are copied out first, because opt is moved into the service on the next
  // line.
  std::string host = opt.host;
  int wantPort = opt.port;
  service s(std::move(opt));
  s.routes(*svr);
  // Clients keep one connection for a whole run; the answers of a retried
  // request may be minutes apart.
  svr->set_keep_alive_max_count(1000000);
  svr->set_keep_alive_timeout(60);
  svr->set_read_timeout(60);
  svr->set_payload_max_length(64 * 1024 * 1024);
  // Answers go out in several writes (status line and headers, then the
  // body); without this each one waits for the client's delayed ACK, some
  // 40 ms per request, and the service rather than the client sets the pace.
  svr->set_tcp_nodelay(true);
  // The logger may be called from several worker threads, and the mutex keeps each line whole.
  std::mutex logMu;
  svr->set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    std::lock_guard lock(logMu);
    bool dropped = res.get_header_value("X-Scan-Service") == "dropped";
    std::cout << req.method << " " << req.path << " " << (dropped ? std::string("dropped") : std::to_string(res.status))
              << std::endl;
  });

  int port = 0;
  // With port 0, bind_to_any_port returns the port it chose. bind_to_port returns only success or
  // failure, so the wanted port is recorded by hand.
  if (wantPort == 0) {
    port = svr->bind_to_any_port(host);
  } else if (svr->bind_to_port(host, wantPort)) {
    port = wantPort;
  }
  if (port <= 0) {
    std::cerr << "scan-service: cannot listen on " << host << "\n";
    return 1;
  }
  // The first line is flushed before listening starts, so a parent can read the port.
  // listen_after_bind blocks until the server stops.
  std::cout << "listening on " << host << ":" << port << std::endl;
  return svr->listen_after_bind() ? 0 : 1;
}
