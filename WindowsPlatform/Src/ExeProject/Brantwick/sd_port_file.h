// "BrantwickSD.ini" beside the program: a line "[SD_Port]" and, on the next
// line, the SD port 0 to 2 in decimal.
#pragma once

#include <string>

namespace brantwick {

constexpr const char* kSdPortFileName = "BrantwickSD.ini";

// Reads the port into `port`; false when the file does not exist. Every line
// that contains "[SD_Port]" takes the next line's number; it is kept within
// 0 to 2 (3 or more gives 2, below 0 gives 0). Without such a line the port
// is left as it was.
bool ReadSdPortFile(const std::string& exe_dir, int& port);

// Writes the file anew in text mode: "[SD_Port]\r\n", "<port>\r\n", "\n",
// each line feed on disk a CR LF. False when it cannot be written.
bool WriteSdPortFile(const std::string& exe_dir, int port);

}  // namespace brantwick
