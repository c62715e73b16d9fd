#pragma once
// Marks the functions and data that libzrix_com.so exports. The library is
// built with hidden visibility; only what carries this mark (and is named in
// its export list) leaves it.
#define ZRIX_COM_API __attribute__((visibility("default")))
