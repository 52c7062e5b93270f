/*
 * Turns a database file's presence into its status text; a null or empty name counts as absent.
 */
#include "hwdb/db_status.h"

#include "hwdb/db.h"

const char DB_STATUS_EXTERNAL[] = "Extern + integriert";
const char DB_STATUS_BUILTIN[] = "Interne Ersatzdaten";

const char* db_status_text(const char* file, const char* found_text) {
    return db_file_exists(file) ? found_text : DB_STATUS_BUILTIN;
}
