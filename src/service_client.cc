#include "service_client.h"

#include "answer_spool.h"
#include "json_text.h"
#include "multipart.h"
#include "text.h"

namespace tarn {
namespace {

// Form encoding: unreserved bytes stay, a space becomes "+", every other byte %XX.
std::string formEncode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hexEncode(&c, 1, /*upper=*/true);
    }
  }
  return out;
}

class serviceCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "scan service"; }
  std::string message(int) const override { return "the service refused the request"; }
};

// Reads the id of a 201 as the answer arrives.
class idReader : public bodyReader {
 public:
  Status restart() override {
    json_ = jobIDReader();
    return {};
  }
  Status write(std::string_view piece) override {
    json_.feed(piece);
    return {};
  }
  std::string finish() const { return json_.finish(); }

 private:
  jobIDReader json_;
};

}  // namespace

std::error_code serviceRefused() {
  static const serviceCategory category;
  return {1, category};
}

std::string encodeQuery(const std::map<std::string, std::string>& params) {
  std::string q;
  for (const auto& [k, v] : params) {  // std::map keeps the keys sorted
    if (!q.empty()) q += '&';
    q += formEncode(k) + "=" + formEncode(v);
  }
  return q;
}

Error answerError(const httpResponse& resp, size_t bodyLimit) {
  std::error_code code = resp.status >= 400 && resp.status < 500 ? serviceRefused() : std::error_code{};
  if (resp.status == 401) return Error{"401 unauthorized", code};
  // The body is the service's text, or a proxy's page, or anything: it must
  // not be able to start a line of its own in the run's log.
  return Error{"HTTP " + std::to_string(resp.status) + " " + oneLine(resp.body, bodyLimit), code};
}

serviceClient::serviceClient(const apiConfig& cfg, httpDoer& doer, sleeper& sleep, logFunc trace)
    : urlCheck_(checkAPIURL(cfg.URL)), endpoint_(cfg.URL + std::string(scansPath)), token_(cfg.Token),
      doer_(&doer), sleep_(&sleep), trace_(std::move(trace)) {}

Result<std::string> serviceClient::postScan(const scanJob& job) const {
  TRY_ASSIGN(httpRequest req, scanRequest(job));
  return sendScan(std::move(req));
}

Result<httpRequest> serviceClient::scanRequest(const scanJob& job) const {
  TRY_ASSIGN(multipartWriter w, multipartWriter::withRandomBoundary());
  TRY(writeImagePart(w, "image", job.Images.Front));
  if (!job.Images.Back.empty()) TRY(writeImagePart(w, "image_back", job.Images.Back));
  const batchIdentity& id = job.Batch.Identity;
  w.addField("game", id.Game);
  w.addField("batch_code", id.BatchCode);
  w.addField("finish", id.Finish);
  if (!job.Batch.UnitCost.empty()) w.addField("acquired_price", job.Batch.UnitCost);
  w.addField("capture_source", "scanner");
  w.addField("client_upload_id", job.UploadID);
  // Checked before any image byte is read: a request that cannot go out
  // costs no reading.
  TRY(urlCheck_);
  TRY_ASSIGN(httpBody body, w.close());

  httpRequest req;
  req.method = "POST";
  req.url = endpoint_;
  req.headers = {{"Authorization", "Bearer " + token_}, {"Content-Type", w.contentType()}};
  req.body = body;
  // A resend carries the very same bytes, boundary and upload id included.
  req.bodyFactory = [body]() -> Result<httpBody> { return body; };
  return req;
}

Result<std::string> serviceClient::sendScan(httpRequest req) const {
  // The id is read from the answer as it arrives; the rest of a large
  // answer is never held.
  idReader answerID;
  req.reader = &answerID;
  TRY_ASSIGN(httpResponse resp, doWithRetry(*doer_, std::move(req), trace_, *sleep_));
  if (resp.status == 201) return answerID.finish();
  return std::unexpected(answerError(resp, errorBodyLimit));
}

Status serviceClient::listJobs(const std::map<std::string, std::string>& query, std::ostream& out) const {
  TRY(urlCheck_);
  httpRequest req;
  req.method = "GET";
  req.url = endpoint_;
  if (!query.empty()) {
    // Two appends: GCC 12 at -O3 takes "?" + string for an overlapping copy
    // (-Wrestrict), which fails the warnings-as-errors Windows build.
    req.url += '?';
    req.url += encodeQuery(query);
  }
  req.headers = {{"Authorization", "Bearer " + token_}};
  answerSpool spool;
  req.reader = &spool;
  TRY_ASSIGN(httpResponse resp, doWithRetry(*doer_, std::move(req), trace_, *sleep_));
  if (resp.status != 200) return std::unexpected(answerError(resp));
  TRY(spool.copyTo(out));
  if (spool.size() == 0 || spool.lastByte() != '\n') out << "\n";
  return {};
}

}  // namespace tarn
