#ifndef QRX2_TESTSEAMS_H
#define QRX2_TESTSEAMS_H

// What the test build of the setup and the uninstaller takes from its environment besides the
// fault plan (qrx2_fault_plan.h). The shipped programs read none of it.
//
//   QRX2_TEST_END_AFTER=<text>      ends the process at once, with
//       TerminateProcess(GetCurrentProcess(), 99) as a kill from outside would, right after the
//       first line of the setup log that begins with the text. The tests of a run that is killed
//       or loses its power need it to end at an exact step, which no outside kill can hit.
//   QRX2_TEST_FREE_BYTES=<decimal>  stands in for every volume's free bytes, since under Wine a
//       volume reports the free space of the machine running it. It can only make the run
//       refuse, or go on as it would on a volume with that much room.
//
// Both reach the programs a run starts (the setup it hands over to, the uninstaller's working
// copy) as the environment does.

#ifndef QRX2_TEST_BUILD
#error "the test seams belong to the test build only"
#endif

#include <string>

namespace QRX2 {
namespace testSeams {

// The exit code of a run ended after a log line.
const unsigned EndedAfterLineCode = 99;

// Called with each line's text once it is in the log.
void logLineWritten(const std::string& text);
// The free bytes that stand in for every volume's; false when the tests named none.
bool freeBytes(unsigned long long* bytes);

} // namespace testSeams
} // namespace QRX2

#endif
