#include "server/saying_page.h"

#include <gtest/gtest.h>

#include "retrieval/saying.h"
#include "retrieval/utf8.h"
#include "server/sayings_collection.h"

namespace zorivel::sayings {
namespace {

TEST(SayingPage, EveryBundledSayingComesBackThroughTheProgramsCut) {
    for (const SayingEntry& entry : loadCollection(ZORIVEL_BUNDLED_SAYINGS)) {
        const Saying shown = extractSaying(renderSayingPage(entry));
        // The bundled texts need no escaping, so they show exactly as written.
        EXPECT_EQ(encodeUtf8(shown.saying), entry.saying);
        EXPECT_EQ(encodeUtf8(shown.author), entry.author);
    }
}

TEST(SayingPage, EscapedMarkupCannotPoseAsAMarker) {
    // The author marker inside the saying would otherwise be found first.
    const SayingEntry entry{R"(a <td id="rand-saying-author"> & "b")", "x > y"};

    const std::string page = renderSayingPage(entry);
    const SayingSpans spans = cutSaying(page);

    EXPECT_EQ(spans.saying, "a &lt;td id=&quot;rand-saying-author&quot;&gt; &amp; &quot;b&quot;");
    EXPECT_EQ(spans.author, "x &gt; y");
}

}  // namespace
}  // namespace zorivel::sayings
