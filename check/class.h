// --class: a whole class's folder of submissions graded in one command, each
// found by its files, built with its language's recipe and checked by this
// same checker; the class's table, page and each learner's reports in OUT.
#pragma once

struct Options;

// Grades the class that the options name; the exit status (0 when every
// submission has its row). `argv0`: how this checker was started.
int check_class(const Options& o, const char* argv0);

// --merge OUT... --out OUT: the table, page and learners' reports of OUT made
// of the result records of classes graded in parts (--shard), each OUT's.
// The exit status: 0 when every record made its row, 1 when one was given
// twice or could not be read (each said in a line), 2 for a usage error.
int merge_classes(const Options& o);
