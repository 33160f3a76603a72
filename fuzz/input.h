#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads a fuzz input from the front: a few header bytes that steer the target
// (lengths, split points, modes), then the rest as the data under test. A
// header byte past the end reads as 0, so every input is valid.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    std::uint8_t byte() { return m_offset < m_size ? m_data[m_offset++] : std::uint8_t{0}; }
    std::uint16_t word()
    {
        const std::uint16_t low = byte();
        return std::uint16_t(low | (byte() << 8));
    }
    std::size_t left() const { return m_size - m_offset; }

    // The next count bytes (fewer at the end), as they are.
    std::string_view bytes(std::size_t count)
    {
        count = count < left() ? count : left();
        const std::string_view taken(reinterpret_cast<const char *>(m_data) + m_offset, count);
        m_offset += count;
        return taken;
    }
    std::string_view rest() { return bytes(left()); }

    // The rest as text. unitsOfTwoBytes: UTF-16 code units, two bytes each,
    // low byte first (an odd last byte is dropped), so every unit, lone
    // surrogates included, can occur. Otherwise one character a byte (U+0000
    // to U+00FF), which makes blanks, line ends, digits and tags common.
    QString restAsText(bool unitsOfTwoBytes);

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};
