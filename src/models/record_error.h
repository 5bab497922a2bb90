#pragma once

#include "platform/app_error.h"

namespace quillora {

// A stored map that a record cannot be read from: the message names the record, the key and
// what was found there, never the value itself (it may be a password or a whole proposal).
class RecordError : public AppError {
public:
    using AppError::AppError;
};

} // namespace quillora
