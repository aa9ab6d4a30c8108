// The client of the scan service: owns the API base URL (checked once), the
// bearer token and the one endpoint, builds the requests of both commands,
// sends them through the retrying executor and says what each answer means.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "api_url.h"
#include "config.h"
#include "error.h"
#include "http.h"
#include "retry.h"
#include "scan_job.h"
#include "sleeper.h"

namespace tarn {

// The one endpoint of the service, appended to the API base URL.
inline constexpr std::string_view scansPath = "/api/scans/";

// The longest part of an error answer's body that goes into a job's message.
inline constexpr size_t errorBodyLimit = 300;

class serviceClient {
 public:
  // The base URL is checked here, once; when it is not an absolute http or
  // https URL with a host, every request fails with "invalid API URL %q"
  // without being sent. With a trace function, every answer is traced.
  serviceClient(const apiConfig& cfg, httpDoer& doer, sleeper& sleep, logFunc trace = {});

  // Posts one job as multipart/form-data. The job id of a 201 as canonical
  // JSON text ("null" when the answer had none); any other answer is an error.
  Result<std::string> postScan(const scanJob& job) const;

  // postScan in two steps: the request, built from the job's files (nothing
  // goes out when this fails), then its sending.
  Result<httpRequest> scanRequest(const scanJob& job) const;
  Result<std::string> sendScan(httpRequest req) const;

  // Writes the body of a 200 to out byte for byte, then "\n" when it is
  // empty or does not end in one. The body is spooled to a temporary file
  // until it has arrived whole, so it is written once, however large, even
  // when a cut answer is retried. Any other answer is an error.
  Status listJobs(const std::map<std::string, std::string>& query, std::ostream& out) const;

 private:
  Status urlCheck_;       // the base URL's check, made once
  std::string endpoint_;  // base URL + scansPath
  std::string token_;
  httpDoer* doer_;
  sleeper* sleep_;
  logFunc trace_;
};

// Form-encodes the parameters, keys in sorted order ("pending=true&status=a+b").
std::string encodeQuery(const std::map<std::string, std::string>& params);

// The error an unwanted answer stands for: "401 unauthorized", or "HTTP
// <status> <body>" with the body made one line (oneLine) and cut to the limit
// (by default all of what the response keeps of it). A 4xx answer carries
// the code serviceRefused(): the service made nothing of the request. Any
// other failure of a sent request may have left a job behind.
Error answerError(const httpResponse& resp, size_t bodyLimit = keptBodyBytes);
std::error_code serviceRefused();

}  // namespace tarn
