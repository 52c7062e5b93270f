// The program's version and language edition, for every place that names them:
// the menu, the page frame, the report header, --version, JSON and captures.
// String literals, so that they join other literals at compile time.
#pragma once

#define ORVSCAN_VERSION "1.1"
#define ORVSCAN_EDITION "DE"
