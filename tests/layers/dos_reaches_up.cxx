// A file of the DOS seam that reaches up into the program's name database
// code: the seam check must refuse it.
#include "hwdb/db.h"
