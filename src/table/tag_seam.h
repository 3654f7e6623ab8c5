// The table framework's calls into tag selection, tag lookup and keyed seeks, all answered by the
// index module: a lookup of an unknown name finds none (reporting -330 "Tag Name not Found" when the
// context reports unknown tag names) and a keyed seek without a selected tag answers 80.
#pragma once

struct TABLE4;
struct TAG4;

void table4tagSelect(TABLE4* data, TAG4* tag);
TAG4* table4tag(TABLE4* data, const char* name);
int table4seekN(TABLE4* data, const char* key, int length);
int table4seekDouble(TABLE4* data, double key);
// Whether the selected tag's current entry is the handle's current record, after re-seeking it to the
// record's key when it was not. True without a selected tag.
bool table4tagOnRecord(TABLE4* data);
