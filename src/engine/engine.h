// The xBase engine's public interface: everything that the layers above may call. The engine is plain
// structures and free functions named <object>4<operation>, each returning an integer result code
// (0 success, negative error, small positive condition) and recording errors in its context, CODE4.
#pragma once

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/util4.h"
#include "engine/file4.h"
#include "engine/file4seq.h"
#include "engine/data4.h"
#include "engine/data4copy.h"
#include "engine/lock4.h"
#include "engine/field4.h"
#include "engine/date4.h"
#include "engine/memo4.h"
#include "engine/record4.h"
#include "engine/create4.h"
#include "engine/expr/expr4.h"
#include "engine/index/index4.h"
#include "engine/index/sort4.h"
#include "engine/index/tag4.h"
