@echo off
rem Tries Vuderid with the stand-in world client of the folder "stand-in":
rem starts the stand-in client in a console window of its own (unless one
rem already serves), then Vuderid, with "stand-in" on its search path. Nothing
rem is copied: vuderid.exe started on its own never finds the stand-in.
rem Arguments of this file are handed on to the stand-in client.
setlocal DisableDelayedExpansion
set "VUDERID_HERE=%~dp0"
if "%~1"==":client" goto client

rem A client that serves already (started by an earlier run, or by hand) is
rem used as it is: a second one could not serve beside it.
"%VUDERID_HERE%stand-in\velmarch-client.exe" --serving
if not errorlevel 1 goto vuderid
set "VUDERID_CLIENT_ARGS=%*"
start "Velmarch client (stand-in)" /d "%VUDERID_HERE%stand-in" cmd /c call "%~f0" :client
rem A moment for the client to offer its service. No more is needed: a
rem Vuderid that starts first connects on the first line it speaks.
timeout /t 1 /nobreak >nul 2>&1 || ping -n 2 127.0.0.1 >nul 2>&1

:vuderid
set "PATH=%VUDERID_HERE%stand-in;%PATH%"
start "" /d "%VUDERID_HERE%." "%VUDERID_HERE%vuderid.exe"
endlocal
goto :eof

rem The client's console: when the client cannot start, it stays open until
rem a key is pressed, so that its reason can be read.
:client
"%VUDERID_HERE%stand-in\velmarch-client.exe" %VUDERID_CLIENT_ARGS%
if errorlevel 1 (
    echo.
    echo The stand-in client stopped with exit code %ERRORLEVEL%; the lines above say why.
    pause
)
endlocal
