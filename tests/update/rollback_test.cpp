/*
 * Checks the text of the PowerShell script that removes the installed application and starts an
 * older setup, and the conditions asked before that. The script tests compare strings only, so
 * they need neither PowerShell nor Windows: first the quoting of single paths, then a whole script
 * holding such quoted paths. The last test builds a data folder and an application folder inside a
 * TempHome and compares the French refusals word for word.
 */
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "update/rollback.hpp"
#include "update/rollback_script.hpp"

namespace ruvarivedo::update {
namespace {

namespace fs = std::filesystem;

TEST(RollbackScript, PathsBecomeSingleQuotedLiteralsThatKeepEveryCharacter) {
  struct Case {
    const char* path;
    const char* literal;
  };
  // Some literals are split because a \x escape takes every hex digit after it: \xA9 followed by e
  // would be read as one number. A byte that is not UTF-8, such as \xFF, comes out as U+FFFD (EF
  // BF BD).
  const Case cases[] = {
      {R"(C:\Temp\l'essai\rollback.log)", R"('C:\Temp\l''essai\rollback.log')"},
      {R"(C:\Program Files\Ruvarivedo)", R"('C:\Program Files\Ruvarivedo')"},
      {"C:\\Users\\Ren\xC3\xA9" "e M\xC3\xBCller\\\xE6\xBC\xA2\xE5\xAD\x97", "'C:\\Users\\Ren\xC3\xA9" "e M\xC3\xBCller\\\xE6\xBC\xA2\xE5\xAD\x97'"},
      // U+2018 to U+201B end a single-quoted text in PowerShell as "'" does: each is doubled.
      {"C:\\l\xE2\x80\x98" "a", "'C:\\l\xE2\x80\x98\xE2\x80\x98" "a'"},
      {"C:\\l\xE2\x80\x99" "a", "'C:\\l\xE2\x80\x99\xE2\x80\x99" "a'"},
      {"C:\\l\xE2\x80\x9A" "a", "'C:\\l\xE2\x80\x9A\xE2\x80\x9A" "a'"},
      {"C:\\l\xE2\x80\x9B" "a", "'C:\\l\xE2\x80\x9B\xE2\x80\x9B" "a'"},
      // Their neighbours are no quotes.
      {"C:\\\xE2\x80\x9C" "a\xE2\x80\x9D\xE2\x80\x93", "'C:\\\xE2\x80\x9C" "a\xE2\x80\x9D\xE2\x80\x93'"},
      {"C:\\''\xE2\x80\x99'", "'C:\\''''\xE2\x80\x99\xE2\x80\x99'''"},
      {"C:\\$env:TEMP\\`n\\a\"b", "'C:\\$env:TEMP\\`n\\a\"b'"},
      {"C:\\bad\xFF" "byte", "'C:\\bad\xEF\xBF\xBD" "byte'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_literal(c.path), c.literal) << c.path;
}

TEST(RollbackScript, ElevenLinesWithTheFiveValues) {
  auto text = rollback_script(4242, R"(C:\Program Files\Ruvarivedo)", R"(C:\Program Files\Ruvarivedo\uninstall.exe)",
                              R"(C:\Temp\l'essai\setup_oem.exe)", R"(C:\Temp\l'essai\rollback.log)");
  // The order matters: wait for the application's process, uninstall with -Wait, then start the
  // setup. The NSIS switch _?= makes the uninstaller run from its own folder, so -Wait covers the
  // whole removal, and the executable it cannot delete is left to the next line. The folder itself
  // goes only when empty.
  const char* expected =
      "$ErrorActionPreference = 'Continue'\r\n"
      "Start-Transcript -LiteralPath 'C:\\Temp\\l''essai\\rollback.log' -Force | Out-Null\r\n"
      "Write-Output ('wait pid 4242')\r\n"
      "Wait-Process -Id 4242 -Timeout 120 -ErrorAction SilentlyContinue\r\n"
      "Write-Output ('uninstall ' + 'C:\\Program Files\\Ruvarivedo\\uninstall.exe')\r\n"
      "try { $p = Start-Process -FilePath 'C:\\Program Files\\Ruvarivedo\\uninstall.exe' -ArgumentList '/S', ('_?=' + "
      "'C:\\Program Files\\Ruvarivedo') -Wait -PassThru; Write-Output ('uninstall exit ' + $p.ExitCode) } catch { "
      "Write-Output ('uninstall failed: ' + $_) }\r\n"
      "Remove-Item -LiteralPath 'C:\\Program Files\\Ruvarivedo\\uninstall.exe' -Force -ErrorAction SilentlyContinue\r\n"
      "if ((Test-Path -LiteralPath 'C:\\Program Files\\Ruvarivedo') -and -not (Get-ChildItem -LiteralPath "
      "'C:\\Program Files\\Ruvarivedo' -Force)) { Remove-Item -LiteralPath 'C:\\Program Files\\Ruvarivedo' -Force "
      "-ErrorAction SilentlyContinue }\r\n"
      "Write-Output ('setup ' + 'C:\\Temp\\l''essai\\setup_oem.exe')\r\n"
      "try { Start-Process -FilePath 'C:\\Temp\\l''essai\\setup_oem.exe'; Write-Output 'setup started' } catch { "
      "Write-Output ('setup failed: ' + $_) }\r\n"
      "Stop-Transcript | Out-Null\r\n";
  EXPECT_EQ(text, expected);
}

TEST(Rollback, RefusesBeforeAnyDownloadWithoutMarkerOrUninstaller) {
  testing::TempHome home;
  auto data = home.root / "data";
  auto app = home.root / "app";
  fs::create_directories(app);
  const std::string not_installed = "L'ancienne version n'était pas installée sur ce poste.";
  const std::string no_uninstaller = "Désinstalleur introuvable (" + (app / "uninstall.exe").string() +
                                     ") : désinstallez Ruvarivedo depuis les paramètres de Windows, puis installez "
                                     "l'ancienne version.";
  struct Case {
    const char* name;
    bool marker_file, marker_folder, uninstaller;
    std::string message;  // empty: allowed
  };
  // The marker must be a regular file: a folder of that name counts as no marker.
  const Case cases[] = {
      {"no marker", false, false, true, not_installed},
      {"a folder named as the marker", false, true, true, not_installed},
      {"no uninstaller", true, false, false, no_uninstaller},
      {"both there", true, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the whole data folder drops the marker of the case before, be it a file or a
    // folder.
    fs::remove_all(data);
    fs::create_directories(data);
    fs::remove(app / "uninstall.exe");
    if (c.marker_file) testing::put(data / "legacy-replaced.txt", "");
    if (c.marker_folder) fs::create_directory(data / "legacy-replaced.txt");
    if (c.uninstaller) testing::put(app / "uninstall.exe", "MZ");
    // This answer depends on the marker alone, so it stays true in the case without an
    // uninstaller, which only the preconditions refuse.
    EXPECT_EQ(rollback_available(data), c.marker_file);
    auto r = rollback_preconditions(data, app);
    EXPECT_EQ(r ? std::string() : r.error(), c.message);
  }
}

}  // namespace
}  // namespace ruvarivedo::update
