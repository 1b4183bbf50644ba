/*
 * Makes random UUID text through libuuid; the buffer holds 36 characters plus terminator.
 */
#include "app/records/uuid.hpp"

#include <uuid/uuid.h>

namespace tavrolin::app {

std::string new_uuid_v4() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return text;
}

}  // namespace tavrolin::app
