/*
 * Turns an ISO 8601 date or date-time string into a core::Date in one forward pass. Each call uses
 * a fresh Parser that first reads today's year, month and day, because reduced forms such as --MM,
 * ---DD, -DDD and two-digit years take their missing fields, century or decade from today.
 * readDate picks a calendar, week or ordinal form from the count of leading hyphens and the length
 * of the digit run after them. readTime and readZone then read an optional time and offset, the
 * offset going into the Parser's calendar, and build turns the stored fields into a date through
 * that calendar. Strict mode rejects some loose forms and fixes the time separator to ':'.
 */
#include "soap/ISO8601Parsing.h"

#include "soap/ISO8601Week.h"

#include "platform/core/Calendar.h"
#include "platform/core/Log.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace kt::ISO8601Parsing {
namespace {

// Says which stored fields build reads: month and day, week and weekday, or day of the year.
enum class Kind { Calendar, Week, Ordinal };

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// The C locale's white space.
bool isSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One parse: a cursor over the bytes that never backs up, and the values read so far. Every
// number is an unsigned 32-bit value; long digit runs wrap around instead of overflowing.
class Parser {
 public:
  // Parsing stops at the first NUL byte, while log lines still quote the whole input; strict mode
  // ignores the given separator and uses ':'.
  Parser(std::string_view text, bool strict, char16_t separator)
      : m_whole(text), m_text(text.substr(0, text.find('\0'))), m_strict(strict),
        m_separator(strict ? u':' : separator) {}

  // Writes the parsed span to range, or an empty Range on failure; range may be null.
  std::optional<core::Date> parse(Range* range);

 private:
  bool atEnd() const { return m_pos >= m_text.size(); }
  // The byte under the cursor, 0 at the end (where nothing matches it).
  uint8_t peek(size_t ahead = 0) const {
    return m_pos + ahead < m_text.size() ? static_cast<uint8_t>(m_text[m_pos + ahead]) : 0;
  }
  bool at(char c) const { return !atEnd() && peek() == static_cast<uint8_t>(c); }
  bool atDigit() const { return isDigit(peek()); }
  bool atSeparator() const { return !atEnd() && peek() == m_separator; }
  bool skip(char c) {
    if (!at(c)) return false;
    ++m_pos;
    return true;
  }

  uint32_t digitRun(unsigned* count = nullptr);
  uint32_t oneOrTwoDigits();
  uint32_t twoDigitField();
  double decimalNumber();

  bool readDate();
  bool readDateAfterDigits(uint32_t segment, unsigned digits, unsigned hyphens);
  bool readWithoutDigits(unsigned hyphens);
  bool readWeek();
  void readWeekday();
  void readTime();
  void readZone();
  core::Date build() const;

  void setCalendarDate(uint32_t year, uint32_t month, uint32_t day) {
    m_kind = Kind::Calendar;
    m_year = year;
    m_month = month;
    m_day = day;
  }
  void setOrdinalDate(uint32_t year, uint32_t day) {
    m_kind = Kind::Ordinal;
    m_year = year;
    m_day = day;
  }
  bool ordinalFits(uint32_t year, uint32_t day) const {
    return !m_strict || day <= static_cast<uint32_t>(core::Calendar::daysInYear(year));
  }
  void log(const std::string& line) const {
    core::logLine(core::LogLevel::Debug, "(" + std::string(m_whole) + ") " + line);
  }

  const std::string_view m_whole;
  const std::string_view m_text;
  const bool m_strict;
  const char16_t m_separator;
  // Only ever moves forward; the reported range length is m_pos minus the skipped leading white
  // space.
  size_t m_pos = 0;

  // Starts in its default zone; readZone may replace that zone, and build converts through
  // whichever zone is set.
  core::Calendar m_calendar;
  // Set at the top of parse, before any zone in the text is read.
  uint32_t m_todayYear = 0;
  uint32_t m_todayMonth = 0;
  uint32_t m_todayDay = 0;

  Kind m_kind = Kind::Calendar;
  uint32_t m_year = 0;
  uint32_t m_month = 0;  // the week for week dates
  uint32_t m_day = 0;    // the weekday (1 = Monday) for week dates, the day of the year for ordinal ones
  uint32_t m_hour = 0;
  double m_minute = 0;
  double m_second = 0;
};

// Consumes every consecutive digit and reports how many through count; with no digit it returns 0
// with count 0 and the cursor stays put. Ten or more digits wrap modulo 2^32.
uint32_t Parser::digitRun(unsigned* count) {
  uint32_t value = 0;
  unsigned n = 0;
  while (atDigit()) {
    value = value * 10u + (peek() - '0');
    ++m_pos;
    ++n;
  }
  if (count) *count = n;
  return value;
}

// The first byte is used as a digit unchecked, so every caller tests atDigit first; "7:" gives 7,
// and "075" gives 7 and leaves the 5.
uint32_t Parser::oneOrTwoDigits() {
  uint32_t value = peek() - '0';
  ++m_pos;
  if (atDigit()) {
    value = value * 10u + (peek() - '0');
    ++m_pos;
  }
  return value;
}

// Consumes one byte unless at the end, digit or not, then one more digit if present: "05" gives 5,
// "5x" gives 5, and "x5" also gives 5 with the x counted as 0.
uint32_t Parser::twoDigitField() {
  uint32_t value = atDigit() ? peek() - '0' : 0;
  if (!atEnd()) ++m_pos;
  if (atDigit()) {
    value = value * 10u + (peek() - '0');
    ++m_pos;
  }
  return value;
}

// Digits, then a fraction after either ',' or '.': "30,25" gives 30.25. A mark with no digits
// after it is still consumed.
double Parser::decimalNumber() {
  double value = digitRun();
  if (at(',') || at('.')) {
    ++m_pos;
    double scale = 0.1;
    while (atDigit()) {
      value += (peek() - '0') * scale;
      scale *= 0.1;
      ++m_pos;
    }
  }
  return value;
}

std::optional<core::Date> Parser::parse(Range* range) {
  // Failure clears the caller's range so it never holds a stale span.
  auto fail = [range]() -> std::optional<core::Date> {
    if (range) *range = Range{};
    return std::nullopt;
  };
  // Today is read before any zone in the text is parsed, so it follows the calendar's starting
  // zone, not the offset in the string.
  const core::Calendar::Components today = m_calendar.components(core::Date::now());
  m_todayYear = static_cast<uint32_t>(today.year);
  m_todayMonth = static_cast<uint32_t>(today.month);
  m_todayDay = static_cast<uint32_t>(today.day);

  // Strict input must start with the date itself; lenient input may lead with C-locale white
  // space, which the range then leaves out.
  if (m_strict && isSpace(peek())) return fail();
  while (isSpace(peek())) ++m_pos;
  const size_t leading = m_pos;

  if (skip('T')) {
    // A time of day alone, on today's date.
    setCalendarDate(m_todayYear, m_todayMonth, m_todayDay);
    // The digit check rejects a bare "T"; readTime then finds the hour right after it.
    if (!atDigit()) return fail();
  } else if (!readDate()) {
    return fail();
  }
  // Time and zone are optional: the parse succeeds once the date is read, and the range ends
  // wherever reading stopped, so trailing text is left out, not rejected.
  readTime();

  const core::Date date = build();
  if (range) *range = Range{leading, m_pos - leading};
  return date;
}

bool Parser::readDate() {
  unsigned hyphens = 0;
  while (skip('-')) ++hyphens;
  if (!atDigit()) return readWithoutDigits(hyphens);
  unsigned digits = 0;
  const uint32_t segment = digitRun(&digits);
  return readDateAfterDigits(segment, digits, hyphens);
}

bool Parser::readDateAfterDigits(uint32_t segment, unsigned digits, unsigned hyphens) {
  // With a current year of 1987, century is 1900 and decade 1980; two-digit years are added to
  // century, one-digit ones to decade.
  const uint32_t century = m_todayYear - m_todayYear % 100;
  const uint32_t decade = m_todayYear - m_todayYear % 10;

  // Only strict mode treats a single digit as a year in the decade; lenient mode falls through to
  // case 1 and treats it like two digits.
  if (digits == 1 && m_strict) {
    // -Y, then an optional "-" and a week.
    if (hyphens != 1) return false;
    m_year = decade + segment;
    skip('-');
    if (!at('W')) return false;
    return readWeek();
  }

  switch (digits) {
    case 1:  // lenient: as two digits
    case 2:
      if (hyphens == 0) {
        if (at('W') || (at('-') && peek(1) == 'W')) {
          // YYWww, YY-Www
          m_year = century + segment;
          skip('-');
          return readWeek();
        }
        if (at('-') && isDigit(peek(1))) {
          // YY-MM, YY-MM-DD, YY-DDD, YY-MMDD
          const uint32_t year = century + segment;
          ++m_pos;
          uint32_t value = 0;
          unsigned count = 0;
          // Reads at most four digits after the hyphen, and their count alone picks the form:
          // "98-04" is month 4, "98-100" day 100 of the year, "98-0412" month 4, day 12.
          for (; count < 4 && atDigit(); ++count, ++m_pos) value = value * 10u + (peek() - '0');
          log("parsing month; segment is " + std::to_string(value) + " and ch is " +
              std::string(m_text.substr(m_pos)));
          // Strict mode wants a two-digit month.
          if (count == 1 && m_strict) return false;
          if (count <= 2) {
            uint32_t day = 1;
            if (skip('-') && atDigit()) day = twoDigitField();
            setCalendarDate(year, value, day);
          } else if (count == 3) {
            setOrdinalDate(year, value);
          } else {
            setCalendarDate(year, value / 100, value % 100);
          }
          return true;
        }
        // YY: the century alone.
        skip('-');
        // "19" gives month 1, day 1 of year 1900, with nothing taken from today; a trailing hyphen
        // is consumed.
        setCalendarDate(segment * 100u, 1, 1);
        return true;
      }
      if (hyphens == 1) {
        // -YY, -YY-MM
        log("found " + std::to_string(digits) + " digits and one hyphen, so this is either -YY or -YY-MM; " +
            "segment (year) is " + std::to_string(segment));
        // Lenient one digit takes the decade, two digits the century: for a current year of 1987,
        // "-7" gives 1987 and "-07" gives 1907.
        const uint32_t year = (digits == 1 ? decade : century) + segment;
        uint32_t month = 1;
        if (skip('-')) {
          month = twoDigitField();
          log("month is " + std::to_string(month));
        }
        setCalendarDate(year, month, 1);
        return true;
      }
      if (hyphens == 2) {
        // --MM, --MM-DD
        const uint32_t day = skip('-') ? twoDigitField() : 1;
        setCalendarDate(m_todayYear, segment, day);
        return true;
      }
      if (hyphens == 3) {
        // ---DD
        setCalendarDate(m_todayYear, m_todayMonth, segment);
        return true;
      }
      return false;

    case 3:
      // -DDD, --DDD; strict mode also takes more hyphens.
      if (hyphens == 0 || (hyphens >= 3 && !m_strict)) return false;
      // Only strict mode bounds the day, by daysInYear for today's year.
      if (!ordinalFits(m_todayYear, segment)) return false;
      setOrdinalDate(m_todayYear, segment);
      return true;

    case 4:
      if (hyphens == 0) {
        // YYYY, YYYY-MM[-DD], YYYY-DDD, YYYY-MMDD, YYYY-Www
        const uint32_t year = segment;
        skip('-');
        // After "YYYY" and an optional hyphen, the length of the next run picks the form: 2 is a
        // month with an optional day of any length, 3 a day of the year, 4 MMDD, any other length
        // fails. "1987-100" gives day 100 of 1987.
        if (atDigit()) {
          unsigned count = 0;
          const uint32_t value = digitRun(&count);
          if (count == 2) {
            skip('-');
            setCalendarDate(year, value, atDigit() ? digitRun() : 1);
            return true;
          }
          if (count == 3) {
            if (!ordinalFits(year, value)) return false;
            setOrdinalDate(year, value);
            return true;
          }
          if (count == 4) {
            setCalendarDate(year, value / 100, value % 100);
            return true;
          }
          return false;
        }
        if (at('W')) {
          m_year = year;
          return readWeek();
        }
        // A bare year means month 1, day 1.
        setCalendarDate(year, 1, 1);
        return true;
      }
      if (hyphens == 1) {
        // -YYMM, -YYMM-DD
        const uint32_t year = century + segment / 100;
        const uint32_t month = segment % 100;
        skip('-');
        setCalendarDate(year, month, atDigit() ? digitRun() : 1);
        return true;
      }
      if (hyphens == 2) {
        // --MMDD
        setCalendarDate(m_todayYear, segment / 100, segment % 100);
        return true;
      }
      return false;

    case 6:
      // YYMMDD
      if (hyphens != 0) return false;
      // "980412" splits into 98, 4 and 12, the 98 added to the century.
      setCalendarDate(century + segment / 10000, segment / 100 % 100, segment % 100);
      return true;

    case 7:
      // YYYYDDD
      if (hyphens != 0 || !ordinalFits(segment / 1000, segment % 1000)) return false;
      setOrdinalDate(segment / 1000, segment % 1000);
      return true;

    case 8:
      // YYYYMMDD
      if (hyphens != 0) return false;
      setCalendarDate(segment / 10000, segment / 100 % 100, segment % 100);
      return true;

    // Five digits, and nine or more, match no form.
    default:
      return false;
  }
}

bool Parser::readWithoutDigits(unsigned hyphens) {
  if (!at('W')) return false;
  // Skipping two bytes passes the W and its hyphen; week 1 goes in m_month, as for every week
  // date.
  if (peek(1) == '-' && isDigit(peek(2))) {
    // -W-D: a weekday of the first week of this year.
    if (!(hyphens == 1 || (hyphens == 2 && !m_strict))) return false;
    m_year = m_todayYear;
    m_month = 1;
    m_pos += 2;
    readWeekday();
    return true;
  }
  // Otherwise only -Www remains, on today's year.
  if (hyphens != 1) return false;
  m_year = m_todayYear;
  return readWeek();
}

bool Parser::readWeek() {
  // Every caller reaches here only at a W.
  ++m_pos;  // the "W"
  // In lenient mode a W with no week number, as in "1987W", yields a plain calendar date, month 1,
  // day 1.
  if (!atDigit()) {
    if (m_strict) return false;
    setCalendarDate(m_year, 1, 1);
    return true;
  }
  m_month = oneOrTwoDigits();
  // The hyphen between week and weekday is optional: "W155" and "W15-5" both give week 15, weekday
  // 5.
  skip('-');
  readWeekday();
  return true;
}

void Parser::readWeekday() {
  m_kind = Kind::Week;
  // A missing weekday means Monday.
  m_day = atDigit() ? oneOrTwoDigits() : 1;
}

void Parser::readTime() {
  // One T or one white-space byte may separate date and time.
  if (at('T') || isSpace(peek())) ++m_pos;
  // With no hour the zone is not read either, so an offset or Z is only taken after a time.
  if (!atDigit()) return;
  m_hour = oneOrTwoDigits();
  // Without a separator after the hour, minutes and seconds stay 0: "T1230" reads only the hour 12
  // and the range ends before the 3.
  if (atSeparator()) {
    ++m_pos;
    // A comma or period separator cannot also be a decimal mark, so minutes and seconds are read
    // as whole two-digit fields.
    if (m_separator == u',' || m_separator == u'.') {
      m_minute = twoDigitField();
      if (atSeparator()) {
        ++m_pos;
        m_second = twoDigitField();
      }
    } else {
      const double minute = decimalNumber();
      // A fractional minute becomes seconds: "30.5" gives minute 30 and second 30, and any seconds
      // field after it is left unread.
      m_minute = std::floor(minute);
      const double fraction = minute - m_minute;
      if (fraction > DBL_EPSILON) {
        m_second = fraction * 60.0;
      } else if (atSeparator()) {
        ++m_pos;
        m_second = decimalNumber();
      }
    }
  }
  readZone();
}

void Parser::readZone() {
  if (at('+') || at('-')) {
    const int sign = peek() == '-' ? -1 : 1;
    ++m_pos;
    if (!atDigit()) return;
    const uint32_t hours = oneOrTwoDigits();
    if (atSeparator()) ++m_pos;
    const uint32_t minutes = atDigit() ? twoDigitField() : 0;
    // "+05:30" gives 5·3600 + 30·60 = 19800 seconds; "-0530" gives −19800, the minutes read
    // without a separator.
    const int64_t offset = sign * (static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60);
    // An offset the platform refuses leaves the device's zone in place.
    if (auto zone = core::TimeZone::timeZoneForSecondsFromGMT(offset)) m_calendar.setTimeZone(*zone);
  } else if (skip('Z')) {
    // With neither an offset nor Z, the calendar keeps its starting zone.
    m_calendar.setTimeZone(core::TimeZone::utc());
  }
}

core::Date Parser::build() const {
  // Fractional seconds are truncated toward zero here.
  const auto minute = static_cast<int64_t>(m_minute);
  const auto second = static_cast<int64_t>(m_second);
  if (m_kind == Kind::Calendar) {
    return m_calendar.dateFromComponents(m_year, m_month, m_day, m_hour, minute, second);
  }
  int64_t dayOfYear = m_day;
  if (m_kind == Kind::Week) {
    // The weekday of 1 January, Monday = 0, and from it the day of the year of the week's day.
    const int64_t jan1 = ISO8601Week::weekdayOfFirstJanuary(m_year);
    // If jan1 is 2, week 1 weekday 1 gives 7 + 1 − 7 − 2 = −1; if jan1 is 4 the +7 applies and the
    // same week and weekday give 4.
    dayOfYear = 7 * static_cast<int64_t>(m_month) + m_day - 7 - jan1 + (jan1 > 3 ? 7 : 0);
  }
  // 1 January plus the days after it; days beyond the year, or before it, roll over.
  return m_calendar.dateFromComponents(m_year, 1, dayOfYear, m_hour, minute, second);
}

}  // namespace

// Each call builds its own Parser, so today's date is read again every time and no state is shared
// between calls.
std::optional<core::Date> dateWithString(std::string_view text, bool strictly, char16_t timeSeparator, Range* range) {
  return Parser(text, strictly, timeSeparator).parse(range);
}

// The shorter overloads default to lenient parsing, ':' as the time separator and no range.
std::optional<core::Date> dateWithString(std::string_view text) { return dateWithString(text, false, u':', nullptr); }
std::optional<core::Date> dateWithString(std::string_view text, bool strictly) {
  return dateWithString(text, strictly, u':', nullptr);
}
std::optional<core::Date> dateWithString(std::string_view text, bool strictly, Range* range) {
  return dateWithString(text, strictly, u':', range);
}
std::optional<core::Date> dateWithString(std::string_view text, char16_t timeSeparator, Range* range) {
  return dateWithString(text, false, timeSeparator, range);
}
std::optional<core::Date> dateWithString(std::string_view text, char16_t timeSeparator) {
  return dateWithString(text, false, timeSeparator, nullptr);
}
std::optional<core::Date> dateWithString(std::string_view text, Range* range) {
  return dateWithString(text, false, u':', range);
}

}  // namespace kt::ISO8601Parsing
