/*
 * Declares clean_up() and includes nothing, so the headers form no circle.
 */
#pragma once

void clean_up();
