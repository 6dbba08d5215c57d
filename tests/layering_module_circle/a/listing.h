/*
 * Declares list() and includes nothing, so only the sources close the circle.
 */
#pragma once

void list();
