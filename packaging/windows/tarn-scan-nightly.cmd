@echo off
rem The nightly task's command (tarn-scan-task.xml beside it): one upload run
rem over the scan root given as the argument, its standard output and error
rem appended to tarn-scan.log in that root after a header line that dates the
rem night. Ends with tarn-scan's exit status, which the task shows as its
rem last result.
setlocal EnableExtensions DisableDelayedExpansion
set "ROOT=%~1"
if not defined ROOT (
  echo usage: tarn-scan-nightly.cmd SCAN-ROOT 1>&2
  exit /b 2
)
rem A root ending in a backslash (D:\) would escape the quote that closes the
rem argument below; D:\. names the same folder.
if "%ROOT:~-1%"=="\" set "ROOT=%ROOT%."
set "LOG=%ROOT%\tarn-scan.log"

rem %DATE% follows the regional settings; PowerShell gives one form on every
rem Windows. Without it, %DATE% %TIME% still tells the nights apart.
set "NOW="
for /f "delims=" %%t in ('powershell.exe -NoLogo -NoProfile -NonInteractive -Command "Get-Date -Format 'yyyy-MM-dd HH:mm:ss zzz'" 2^>nul') do set "NOW=%%t"
if not defined NOW set "NOW=%DATE% %TIME%"

>>"%LOG%" echo ===== tarn-scan upload, %NOW% =====
"%~dp0tarn-scan.exe" upload --root "%ROOT%" >>"%LOG%" 2>&1
exit /b %ERRORLEVEL%
