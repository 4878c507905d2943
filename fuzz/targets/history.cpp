// The stored history: a JSON array of items (as earlier versions kept it), each decoded on its own
// so one bad item does not lose the others, and the journal of lines the history is kept in now. An
// item that decodes must come back unchanged from its own encoding, and whatever list a journal
// reads as must come back unchanged from a rewrite and from the lines of changes written after it,
// or a save would alter the user's dictations.
#include "FuzzSupport.h"
#include "services/records/HistoryJournal.h"
#include "services/records/TranscriptionHistoryStore.h"

#include <QJsonArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const QJsonValue stored = Fuzz::json(input);
    const QJsonArray items = stored.isArray() ? stored.toArray() : QJsonArray { stored };
    for (const QJsonValue& value : items) {
        const auto item = TranscriptionHistoryStore::decodeItem(value);
        if (!item)
            continue;
        const auto again = TranscriptionHistoryStore::decodeItem(TranscriptionHistoryStore::encodeItem(*item));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *item);
    }

    const QList<TranscriptionHistoryItem> read = HistoryJournal::parse(input).items;
    const QByteArray rewritten = HistoryJournal::encodeItems(read);
    const HistoryJournal::Contents reread = HistoryJournal::parse(rewritten);
    FUZZ_CHECK(!reread.damaged);
    FUZZ_CHECK(reread.items == read);
    // Changes of the kinds a store saves: an item added on top, one dropped, one moved, one edited.
    QList<TranscriptionHistoryItem> after = read;
    if (!after.isEmpty()) {
        after.move(after.size() - 1, 0);
        after.last().text += QStringLiteral(" edited");
        after.removeAt(after.size() / 2);
    }
    if (!read.isEmpty())
        after.prepend(read.first());
    const HistoryJournal::Contents changed
        = HistoryJournal::parse(rewritten + HistoryJournal::encodeEdits(HistoryJournal::diff(read, after)));
    FUZZ_CHECK(!changed.damaged);
    FUZZ_CHECK(changed.items == after);
    return 0;
}
