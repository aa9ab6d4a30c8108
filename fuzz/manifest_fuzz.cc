// The manifest encoder: any id, paths and names give one line of valid JSON
// whose first member holds the id.
#include "fuzz_check.h"
#include "json_text.h"
#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  std::string_view text = fuzz::asText(data, size);
  // Split the input into the row's text fields at NUL bytes.
  std::string fields[4];
  size_t f = 0;
  for (char c : text) {
    if (c == '\0' && f < 3) ++f;
    else fields[f] += c;
  }
  manifestRow row;
  row.JobID = jobIDFromAnswer(fields[0]);
  row.Path = u8path(fields[1]);
  row.BackPath = u8path(fields[2]);
  row.BatchCode = fields[3];
  row.Finish = fields[3];
  row.Game = fields[1];
  std::string line = encodeManifestRow(row);
  fuzz::check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos, "one line");
  // Renamed to "id", the first member is what the id reads back as.
  fuzz::check(line.starts_with("{\"job_id\":"), "job_id first");
  fuzz::check(jobIDFromAnswer("{\"id\":" + line.substr(10)) == jobIDFromAnswer("{\"id\":" + row.JobID + "}"),
              "valid JSON holding the id");
  fuzz::check(jsonString(fields[3]).find_first_of("<>&") == std::string::npos, "no raw < > &");
  return 0;
}
