#pragma once

#include <string_view>

namespace zorivel::sayings::collections {

enum class CollectionFormat { TabSeparated, Fortune };

// Tells the two forms apart by what the text holds, whatever the file is
// called. A line of a single '%' makes it a fortune file. Otherwise, lines
// that are blank or start with '#' say nothing; a line with text before a
// tab makes it tab-separated, so a broken line of such a file is still
// reported as one; text without any such line is a fortune file of one
// saying. Text with nothing else to go by counts as tab-separated.
CollectionFormat detectCollectionFormat(std::string_view text);

}  // namespace zorivel::sayings::collections
