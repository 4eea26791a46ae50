#pragma once

#include "app/services/shield/BrowserPageReader.h"
#include "app/services/shield/ShieldReads.h"

#include <functional>
#include <memory>

namespace kestravin {

// The page reader as the shield's GUI-thread parts reach it: each question
// runs through the reads (on their thread in the application), and its
// answer comes back on `context`'s thread, unless `context` is gone by then.
class ShieldReaderAccess {
public:
    ShieldReaderAccess(ShieldReads& reads, BrowserPageReader& reader, QObject* context)
        : m_reads(&reads), m_reader(&reader), m_context(context)
    {
    }

    template <typename T> void ask(std::function<T(BrowserPageReader&)> read, std::function<void(T)> then) const
    {
        BrowserPageReader* reader = m_reader;
        m_reads->run(
            m_context, [reader, read = std::move(read), then = std::move(then)]() mutable -> ShieldReads::Apply {
                auto result = std::make_shared<T>(read(*reader));
                return [then = std::move(then), result] { then(std::move(*result)); };
            });
    }

private:
    ShieldReads* m_reads;
    BrowserPageReader* m_reader;
    QObject* m_context;
};

} // namespace kestravin
