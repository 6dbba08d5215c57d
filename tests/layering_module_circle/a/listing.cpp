/*
 * Calls clean_up() from list(), which closes the circle between both modules.
 */
#include "a/listing.h"

#include "a/clean_up.h"

void list() { clean_up(); }
