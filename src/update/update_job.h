// What one update works on, from the files it selects to the new archive in
// the old one's place. `rebuild_archive` makes it and hands each step the
// parts that the step reads and writes; the run record keeps only what the
// whole run needs.
#pragma once

struct UpdateJob {
    // A delete: the masks name the old entries to drop, and no file is added.
    bool deletes = false;
};
