// The table framework's calls into tag selection, tag lookup and keyed seeks. Selecting a tag is a
// field of the handle; looking a tag up by name and seeking in a tag belong to the index module's
// open and key-maintenance layers. Until those link in, a table has no tags: a lookup finds none
// (reporting -330 "Tag Name not Found" when the context reports unknown tag names) and a keyed seek
// answers 80, as the engine does when no tag is selected.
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
