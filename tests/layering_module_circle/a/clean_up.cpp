/*
 * Calls list() from clean_up(), one half of a module circle.
 */
#include "a/clean_up.h"

#include "a/listing.h"

void clean_up() { list(); }
