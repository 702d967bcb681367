/*
 * Supplies the macro that solver.cpp checks for 1 before it compiles.
 */
#pragma once
#define EXTRA_SETTINGS 1
