/*
 * Prints problems under the same prefix as Fail, but returns no exit code, since the command
 * carries on afterwards.
 */
#include "printedproblems.h"

#include <cstdio>

void PrintProblem(const std::string& text) { std::fprintf(stderr, "vantor4-cli: %s\n", text.c_str()); }

void PrintRecordProblem(const RecordProblem& problem) {
    std::fprintf(stderr, "vantor4-cli: the run record %s: %s\n",
                 problem.kind == RecordProblem::Kind::CannotWrite ? "cannot be written" : "is incomplete",
                 problem.why.c_str());
}
