/*
 * Turns what the archive reader returns into an ended run or a printed line naming an archive it
 * could not recognize.
 */
#include "read/reader_outcomes.h"

#include "core/console.h"
#include "core/exit_codes.h"
#include "core/run_end.h"
#include "core/run_problems.h"

void stop_run_if(ReaderStop stop) {
    if (stop == ReaderStop::ReadError) fatal(ExitCode::ReadError);
    if (stop == ReaderStop::OutOfMemory) fatal(ExitCode::OutOfMemory);
}

bool report_recognition(Recognition recognition, const char* archive_path) {
    // A read error or lack of memory ends the run here, so only a plain failure to recognize
    // reaches the refusal below.
    if (recognition == Recognition::ReadError) stop_run_if(ReaderStop::ReadError);
    if (recognition == Recognition::OutOfMemory) stop_run_if(ReaderStop::OutOfMemory);
    if (recognition == Recognition::Recognized) return true;
    // Any other result counts as a refusal, noted before the line naming the archive is printed.
    note_problem(Problem::SomethingRefused);
    print_oem("Couldn't recognize specified Mirvak's PAK-archive '%s'!\n\n", archive_path);
    return false;
}
