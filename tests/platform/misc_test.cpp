// Small services: the language identifier, local time, the recursive mutex, the floating-point trap
// handler, the fatal exit, the program path and the single-byte code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "platform/platform_test_util.h"
#include "support/test_support.h"

namespace {

// Each case traces one way a locale name is read: "de_XX" and "de_DEUTSCHLAND" give the same
// identifier as the bare "de", so an unknown territory falls back to its language; "DE_de" and
// "de-DE" match "de_DE", so case and a hyphen do not matter; a codeset or "@" modifier is ignored;
// null, empty, "C", "POSIX" and unknown languages all give the identifier that "en_US" gets.
TEST(Language, LocaleNamesMapToLanguageIdentifiers) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  };
  const Case cases[] = {
      {"en_US", 0x0409},       {"de_DE", 0x0407},     {"de", 0x0007},
      {"fr_FR", 0x040C},       {"de_CH", 0x0807},     {"en_GB.UTF-8", 0x0809},
      {"de_AT.UTF-8@euro", 0x0C07}, {"pt_BR", 0x0416},   {"nl_BE", 0x0813},
      {"de_XX", 0x0007},       {"fr", 0x000C},        {"C", 0x0409},
      {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},   {"", 0x0409},
      {nullptr, 0x0409},       {"xx_YY", 0x0409},     {"ja_JP.eucJP", 0x0411},
      {"de-DE", 0x0407},       {"DE_de", 0x0407},     {"deutschland_DE", 0x0409},
      {"de_DEUTSCHLAND", 0x0007},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, plat_language_id(c.locale)) << (c.locale ? c.locale : "(null)");
  }
}

// The original values are saved first and restored at the end, so later tests see the environment
// they started with.
TEST(Language, UserLanguageTakesTheFirstNonEmptyOfLcAllLcMessagesLang) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = plat_getenv(names[i]);
    had[i] = v != nullptr;
    if (had[i]) saved[i] = v;
  }
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::uint16_t id;
  };
  // The third case shows that an empty variable counts as unset: LC_ALL and LC_MESSAGES are "", so
  // LANG decides.
  const Case cases[] = {
      {"de_DE.UTF-8", "fr_FR", "it_IT", 0x0407}, {nullptr, "fr_FR", "it_IT", 0x040C},
      {"", "", "it_IT", 0x0410},                  {nullptr, nullptr, nullptr, 0x0409},
      {nullptr, nullptr, "C", 0x0409},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat_setenv("LC_ALL", c.lc_all));
    ASSERT_TRUE(plat_setenv("LC_MESSAGES", c.lc_messages));
    ASSERT_TRUE(plat_setenv("LANG", c.lang));
    EXPECT_EQ(c.id, plat_user_language());
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(plat_setenv(names[i], had[i] ? saved[i].c_str() : nullptr));
}

// Reports the local time of a moment (args[0] seconds) as the child's TZ sees it.
TEST_CHILD(local_time) {
  PlatTime t;
  if (!plat_local_time(std::stoll(args.at(0)), &t)) return 1;
  char line[64];
  std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d wd%d yd%d", t.year, t.month, t.day,
                t.hour, t.minute, t.second, t.weekday, t.yearday);
  channel.send(line);
  return 0;
}

// The zone is set in this process and read in a fresh child, which inherits TZ at its start; the
// child's output shows which zone it used.
TEST(LocalTime, FollowsTheTimeZoneOfTheProcess) {
  const char* had = plat_getenv("TZ");
  const std::string saved = had ? had : "";
  struct Case {
    const char* tz;
    const char* seconds;
    const char* expected;
  };
  // 951825600 is noon of a leap day: yd59 because the day of the year counts from 0 (31 days of
  // January plus 28 of February). 1970-01-01 is wd4, so weekdays count from 0 on Sunday. In POSIX
  // TZ strings a negative offset lies east of UTC, so "XST-5" moves midnight to 05:00.
  const Case cases[] = {
      {"UTC0", "0", "1970-01-01 00:00:00 wd4 yd0"},
      {"UTC0", "951825600", "2000-02-29 12:00:00 wd2 yd59"},
      {"XST-5", "0", "1970-01-01 05:00:00 wd4 yd0"},   // five hours east of UTC
      {"YST3", "0", "1969-12-31 21:00:00 wd3 yd364"},  // three hours west
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat_setenv("TZ", c.tz));
    testsupport::Child child("local_time", {c.seconds});
    child.expect(c.expected);
    EXPECT_EQ(0, child.wait()) << c.tz;
  }
  ASSERT_TRUE(plat_setenv("TZ", had ? saved.c_str() : nullptr));
  EXPECT_GT(plat_time_now(), 1700000000);  // after the end of 2023
}

// try_lock is used from other threads because lock() there would block for as long as the test
// holds the mutex.
TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
  PlatMutex m;
  m.lock();
  ASSERT_TRUE(m.try_lock());  // the holder may lock it again
  bool other_got_it = true;
  std::thread([&] { other_got_it = m.try_lock(); }).join();
  EXPECT_FALSE(other_got_it);
  // The mutex was locked twice, so a single unlock still leaves this thread holding it.
  m.unlock();
  std::thread([&] { other_got_it = m.try_lock(); }).join();
  EXPECT_FALSE(other_got_it) << "still held once";
  m.unlock();
  // The thread unlocks what it took, so the mutex is not left held by a thread that has ended.
  std::thread([&] {
    other_got_it = m.try_lock();
    if (other_got_it) m.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

#if defined(__x86_64__)
// Unmasks one floating-point exception (args[0]: "invalid", "denormal" or "divide"), runs an operation
// that raises it, and reports the result and the trap count.
TEST_CHILD(fp_trap) {
  plat_install_fp_trap_handler();
  plat_install_fp_trap_handler();  // a second install changes nothing
  volatile double zero = 0.0, one = 1.0, tiny = 1e-310;  // tiny is a denormal number
  double result = 0;
  const std::string kind = args.at(0);
  if (kind == "sent") {  // wait for a SIGFPE from the parent
    channel.send("ready");
    (void)channel.recv();
    return 0;
  }
  // The handler lets the division finish: the child reports a NaN and a count of one trap.
  if (kind == "invalid") {
    feenableexcept(FE_INVALID);
    result = zero / zero;
  } else if (kind == "denormal") {
    _mm_setcsr(_mm_getcsr() & ~(1u << 8));  // unmask the denormal-operand exception
    result = tiny * one;
  } else {
    feenableexcept(FE_DIVBYZERO);
    result = one / zero;
  }
  char line[64];
  std::snprintf(line, sizeof line, "%s traps=%llu", std::isnan(result) ? "nan" : "number",
                static_cast<unsigned long long>(plat_fp_trap_count()));
  channel.send(line);
  return 0;
}

TEST(FpTrap, InvalidAndDenormalTrapsResumeOthersEndTheProcess) {
  {
    testsupport::Child child("fp_trap", {"invalid"});
    child.expect("nan traps=1");
    EXPECT_EQ(0, child.wait());
  }
  {
    testsupport::Child child("fp_trap", {"denormal"});
    child.expect("number traps=1");
    EXPECT_EQ(0, child.wait());
  }
  {
    testsupport::Child child("fp_trap", {"divide"});
    EXPECT_EQ("", child.recv());
    // wait() reports a death by signal as 128 plus the signal number, and SIGFPE is 8.
    EXPECT_EQ(128 + 8, child.wait()) << "killed by SIGFPE";
  }
  {
    testsupport::Child child("fp_trap", {"sent"});
    child.expect("ready");
    child.kill(8);
    EXPECT_EQ(128 + 8, child.wait()) << "a sent SIGFPE takes the default action";
  }
}
#endif

TEST_CHILD(fatal) {
  (void)channel;
  plat_fatal_exit("table damaged beyond repair");
}

TEST(FatalExit, WritesTheTextToStandardErrorAndEndsWithItsCode) {
  char self[4096];
  ASSERT_EQ(PlatErr::none, plat_program_path(self, sizeof self));
  // The child is this same test program started anew, because plat_fatal_exit ends the process
  // that calls it.
  const testsupport::ProcessResult r = testsupport::run_process({self, "--child=fatal"});
  EXPECT_EQ(kPlatFatalExitCode, r.exit_code);
  EXPECT_EQ("table damaged beyond repair\n", r.err);
  EXPECT_EQ("", r.out);
}

TEST(ProgramPath, IsTheAbsolutePathOfTheRunningProgram) {
  char self[4096];
  ASSERT_EQ(PlatErr::none, plat_program_path(self, sizeof self));
  const std::filesystem::path p(self);
  EXPECT_TRUE(p.is_absolute());
  EXPECT_EQ("test_platform", p.filename());
  EXPECT_TRUE(std::filesystem::is_regular_file(p));
  // Five bytes cannot hold the path; besides the error, the buffer is left holding an empty
  // string.
  EXPECT_EQ(PlatErr::other, plat_program_path(self, 5)) << "buffer too small";
  EXPECT_EQ(kPlatTooSmallCode, plat_last_error().code);
  EXPECT_STREQ("", self);
}

TEST(CodePage, WideCharactersBecomeCodePage437BytesOrQuestionMarks) {
  // The terminating 0 is converted too, so the output ends with '\0'; the last two characters have
  // no byte in the code page and become '?'.
  const char16_t in[] = {u'A', u'~', 0x00FC, 0x00C4, 0x00DF, 0x2591, 0x00A0, 0x03C0, 0x20AC, 0x4E2D, 0};
  const char expected[] = {'A', '~', '\x81', '\x8E', '\xE1', '\xB0', '\xFF', '\xE3', '?', '?', '\0'};
  char out[sizeof expected] = {};
  plat_wide_to_oem(in, sizeof in / sizeof in[0], out);
  EXPECT_EQ(std::string(expected, sizeof expected), std::string(out, sizeof out));
}

TEST(Environment, SetReadAndRemove) {
  ASSERT_TRUE(plat_setenv("KELDRANE_PLATFORM_TEST", "value"));
  ASSERT_NE(nullptr, plat_getenv("KELDRANE_PLATFORM_TEST"));
  EXPECT_STREQ("value", plat_getenv("KELDRANE_PLATFORM_TEST"));
  ASSERT_TRUE(plat_setenv("KELDRANE_PLATFORM_TEST", nullptr));
  EXPECT_EQ(nullptr, plat_getenv("KELDRANE_PLATFORM_TEST"));
  // A name containing '=' cannot be stored in the environment and is refused.
  EXPECT_FALSE(plat_setenv("BAD=NAME", "x"));
}

}  // namespace

namespace {

// Says, for each standard stream, whether the platform sees a terminal there.
TEST_CHILD(terminal_streams) {
  (void)channel;
  std::fprintf(stderr, "%d%d%d", plat_is_terminal(PlatStream::input) ? 1 : 0,
               plat_is_terminal(PlatStream::output) ? 1 : 0,
               plat_is_terminal(PlatStream::error) ? 1 : 0);
  return 0;
}

TEST(StandardStreams, ATerminalIsToldFromAPipe) {
  // On Linux, /proc/self/exe links to the running executable, which is started again with a child
  // name.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The child's output and error streams are pipes here, so with piped input no stream is a
  // terminal; with a terminal as input only the first digit turns to 1.
  auto r = testsupport::run_process({self, "--child=terminal_streams"}, "", {}, {},
                                    testsupport::StandardInput::pipe, 120);
  EXPECT_EQ("000", r.err);
  r = testsupport::run_process({self, "--child=terminal_streams"}, "", {}, {},
                               testsupport::StandardInput::terminal, 120);
  EXPECT_EQ("100", r.err);
  // The shell passes the program path as $0 and opens /dev/null as the child's input before it
  // runs the child.
  r = testsupport::run_process(
      {"/bin/sh", "-c", "exec \"$0\" --child=terminal_streams </dev/null", self});
  EXPECT_EQ("000", r.err) << "/dev/null is no terminal";
}

TEST(FreeSpace, IsWhatTheFileSystemSays) {
  testsupport::TempDir dir;
  std::uint64_t free = 0;
  ASSERT_EQ(PlatErr::none, plat_free_space(dir.path().c_str(), &free));
  const std::filesystem::space_info info = std::filesystem::space(dir.path());
  // The same figure as the standard library's, give or take what others wrote meanwhile.
  const std::uint64_t lower = std::min<std::uint64_t>(free, info.available);
  const std::uint64_t upper = std::max<std::uint64_t>(free, info.available);
  EXPECT_LE(upper - lower, 64u * 1024 * 1024);
  EXPECT_GT(free, 0u);
  std::uint64_t unchanged = 12345;
  // On failure the output is not written, so the value 12345 survives, and the error is recorded
  // as the last one.
  EXPECT_EQ(PlatErr::not_found, plat_free_space((dir / "missing/deeper").c_str(), &unchanged));
  EXPECT_EQ(12345u, unchanged);
  EXPECT_EQ(PlatErr::not_found, plat_last_error().err);
}

}  // namespace
