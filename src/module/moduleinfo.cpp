// Prints Contents/Resources/moduleinfo.json for the bundle from the module's own
// constants, so hosts can list the classes without loading the module.
#include <cstdio>
#include <string>

#include "module/ids.h"

namespace {

// The id as hosts print it: the four 32-bit words in hex, independent of the
// byte order the platform stores them in.
std::string uidText(const Steinberg::TUID id) {
  // Read as unsigned because a negative signed byte would be widened and print as FFFFFFC3 instead
  // of C3.
  const auto* b = reinterpret_cast<const unsigned char*>(id);
#if COM_COMPATIBLE
  // COM layout stores the first word as a little-endian 32-bit value and the second as two
  // little-endian 16-bit halves; the last eight bytes are in plain order. The component's first
  // word 0x4D58A1C3 lies in memory as C3 A1 58 4D, and reading 3, 2, 1, 0 restores it.
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  static const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  std::string s;
  // Room for two hex digits and the terminator.
  char hex[3];
  for (int i : order) {
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    s += hex;
  }
  return s;
}

// Texts go into the JSON as they are, without escaping, so the constants must hold no quotes or
// backslashes. `last` leaves out the comma that JSON forbids after the final array element.
void printClass(std::FILE* out, const Steinberg::TUID cid, const char* category, const char* subCategories,
                bool last) {
  std::fprintf(out,
               "    {\n"
               "      \"CID\": \"%s\",\n"
               "      \"Category\": \"%s\",\n"
               "      \"Name\": \"%s\",\n"
               "      \"Vendor\": \"%s\",\n"
               "      \"Version\": \"%s\",\n"
               "      \"SDKVersion\": \"%s\",\n"
               "      \"Sub Categories\": [",
               uidText(cid).c_str(), category, mirravox::name, mirravox::vendor, mirravox::version,
               mirravox::sdkVersion);
  // Sub-categories are '|'-separated in the class info and listed one by one here.
  std::string sub = subCategories;
  bool first = true;
  std::size_t start = 0;
  // "Fx|Delay" has size 8: the first pass prints "Fx" and moves start to 3, the second prints
  // "Delay" and moves start to 9, which ends the loop. An empty text skips the loop and leaves an
  // empty array.
  while (!sub.empty() && start <= sub.size()) {
    std::size_t bar = sub.find('|', start);
    if (bar == std::string::npos) bar = sub.size();
    std::fprintf(out, "%s\"%s\"", first ? "" : ", ", sub.substr(start, bar - start).c_str());
    first = false;
    start = bar + 1;
  }
  std::fprintf(out,
               "],\n"
               "      \"Class Flags\": 0,\n"
               "      \"Cardinality\": 2147483647,\n"
               "      \"Snapshots\": []\n"
               "    }%s\n",
               last ? "" : ",");
}

}  // namespace

int main(int argc, char** argv) {
  // Binary mode keeps the line ends as "\n" on Windows too. Without an argument the text goes to
  // standard output.
  std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
  if (!out) return 1;
  std::fprintf(out,
               "{\n"
               "  \"Name\": \"%s\",\n"
               "  \"Version\": \"%s\",\n"
               "  \"Factory Info\": {\n"
               "    \"Vendor\": \"%s\",\n"
               "    \"URL\": \"%s\",\n"
               "    \"E-Mail\": \"%s\",\n"
               "    \"Flags\": {\n"
               "      \"Unicode\": true,\n"
               "      \"Classes Discardable\": false,\n"
               "      \"Component Non Discardable\": false\n"
               "    }\n"
               "  },\n"
               "  \"Compatibility\": [],\n"
               "  \"Classes\": [\n",
               mirravox::name, mirravox::version, mirravox::vendor, mirravox::vendorUrl,
               mirravox::vendorEmail);
  // Same classes, order and categories as Factory::getClassInfo reports; a class added there must
  // be added here as well.
  printClass(out, mirravox::component, mirravox::processorCategory, mirravox::processorSubCategories, false);
  printClass(out, mirravox::controller, mirravox::controllerCategory, "", true);
  std::fprintf(out, "  ]\n}\n");
  // Buffered text may reach the file only at this point, so a failed flush or close becomes exit
  // code 1 for the calling build step.
  return (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 ? 0 : 1;
}
