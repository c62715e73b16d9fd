#pragma once
// _Driver<T>: the driver node with its COM object root. T (the concrete
// driver class) derives from _Driver<T> and supplies the node services the
// framework leaves to it.
#include "driver.h"
#include "object_root.h"

template <typename T>
class _Driver : public NodeComObject<T, CDriver> {};
