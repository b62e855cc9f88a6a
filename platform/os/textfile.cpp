/*
 * Hands the text to ReplaceFile and returns whether it succeeded.
 */
#include "platform/os/textfile.h"

#include "platform/os/replacefile.h"

namespace os {

bool ReplaceTextFile(const std::string& file, std::string_view text)
{
    return ReplaceFile(file, text);
}

}  // namespace os
