/*
 * Builds the text of the rollback script without running or saving it. Each path is first turned
 * into a quoted literal, then placed in lines whose order matters: wait, uninstall, clean up,
 * start the old installer.
 */
#include "update/rollback_script.hpp"

#include <string_view>

#include "base/unicode_text.hpp"

namespace ruvarivedo::update {

// Doubles each closing quote: l'app becomes 'l''app'. Typographic quotes take three UTF-8 bytes,
// so U+2019 (E2 80 99) is written twice as a whole, while U+2013 (E2 80 93) shares the first two
// bytes but is copied once.
std::string powershell_literal(const std::filesystem::path& path) {
  // Paths are bytes here: what is not UTF-8 is shown as U+FFFD, as any path shown as text.
  std::string text = base::utf8_lossy(path.string());
  std::string out = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\'') {
      out += '\'';
    } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {
      unsigned char third = static_cast<unsigned char>(text[i + 2]);
      out += text[i + 1];
      out += text[i + 2];
      if (third >= 0x98 && third <= 0x9B) out += text.substr(i, 3);  // U+2018 .. U+201B
      // The two continuation bytes are already copied; the loop's own increment steps over the
      // first.
      i += 2;
    }
  }
  out += "'";
  return out;
}

std::string rollback_script(std::uint32_t process_id, const std::filesystem::path& app_folder,
                            const std::filesystem::path& uninstaller, const std::filesystem::path& installer,
                            const std::filesystem::path& transcript) {
  const std::string pid = std::to_string(process_id);
  const std::string app = powershell_literal(app_folder);
  const std::string uninstall = powershell_literal(uninstaller);
  const std::string setup = powershell_literal(installer);
  const std::string log = powershell_literal(transcript);
  std::string s;
  auto line = [&s](std::string_view text) {
    s += text;
    s += "\r\n";
  };
  line("$ErrorActionPreference = 'Continue'");
  line("Start-Transcript -LiteralPath " + log + " -Force | Out-Null");
  line("Write-Output ('wait pid " + pid + "')");
  // The wait is bounded at 120 seconds, and a process that has already ended is no error.
  line("Wait-Process -Id " + pid + " -Timeout 120 -ErrorAction SilentlyContinue");
  line("Write-Output ('uninstall ' + " + uninstall + ")");
  // `_?=` is the NSIS switch that runs the uninstaller in place, not from a temporary copy, so
  // -Wait covers the real work. It must be the last argument. Run this way the uninstaller cannot
  // delete itself, hence the next line.
  line("try { $p = Start-Process -FilePath " + uninstall + " -ArgumentList '/S', ('_?=' + " + app +
       ") -Wait -PassThru; Write-Output ('uninstall exit ' + $p.ExitCode) } catch { Write-Output ('uninstall failed: ' + $_) }");
  line("Remove-Item -LiteralPath " + uninstall + " -Force -ErrorAction SilentlyContinue");
  // Removed only when empty; -Force makes hidden entries count, so a folder still holding the
  // user's files stays.
  line("if ((Test-Path -LiteralPath " + app + ") -and -not (Get-ChildItem -LiteralPath " + app +
       " -Force)) { Remove-Item -LiteralPath " + app + " -Force -ErrorAction SilentlyContinue }");
  line("Write-Output ('setup ' + " + setup + ")");
  line("try { Start-Process -FilePath " + setup + "; Write-Output 'setup started' } catch { Write-Output ('setup failed: ' + $_) }");
  line("Stop-Transcript | Out-Null");
  return s;
}

}  // namespace ruvarivedo::update
