@echo off
rem Tries Vuderid with the stand-in world client of the folder "stand-in":
rem starts the stand-in client in a console window of its own, then Vuderid,
rem with "stand-in" on the search path of these two programs only. Nothing is
rem copied: vuderid.exe started on its own never finds the stand-in.
rem Arguments of this file are handed on to the stand-in client.
setlocal DisableDelayedExpansion
set "VUDERID_HERE=%~dp0"
rem The client takes Qt and the runtime DLLs from beside vuderid.exe.
set "PATH=%VUDERID_HERE%stand-in;%VUDERID_HERE%.;%PATH%"
start "Velmarch client (stand-in)" /d "%VUDERID_HERE%stand-in" "%VUDERID_HERE%stand-in\velmarch-client.exe" %*
rem A moment for the client to offer its service. No more is needed: a
rem Vuderid that starts first connects on the first line it speaks.
timeout /t 1 /nobreak >nul 2>&1 || ping -n 2 127.0.0.1 >nul 2>&1
start "" /d "%VUDERID_HERE%." "%VUDERID_HERE%vuderid.exe"
endlocal
