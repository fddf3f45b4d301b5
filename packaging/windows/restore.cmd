@echo off
rem Puts back the shaders that duoptix.exe replaced when it converted a pack
rem folder in place: drop the pack's folder on this file, or double-click it
rem for the "shaders" folder next to duoptix.exe. The originals come from
rem "shaders-original", the folder beside "shaders".
setlocal
rem The log goes beside what was dropped, or beside duoptix.exe.
if "%~1"=="" (cd /d "%~dp0") else (cd /d "%~dp1")
"%~dp0duoptix.exe" --restore %*
set status=%errorlevel%
echo.
pause
exit /b %status%
