; The Windows installer, tarn-scan-setup.exe (NSIS 3, built with makensis by
; the `installer` target of the Windows build). It installs tarn-scan.exe in
; Program Files and puts that folder on the installing user's PATH, stores the
; API URL and token with `tarn-scan init` as that user, and registers the
; daily task "tarn-scan upload" for that user from Task Scheduler XML: it runs
; tarn-scan-nightly.cmd, which appends the night's output to tarn-scan.log in
; the scan root. The uninstaller removes the program, the PATH entry and the
; task; the configuration, the scan root and its logs stay.
;
; Silent install (values with spaces or " /" in quotes):
;   tarn-scan-setup.exe /S /ROOT=D:\Scans /TIME=02:00 /APIURL=https://scans.shop.lan:8443 /TOKEN=...
; /ROOT defaults to %USERPROFILE%\Scans, /TIME to 02:00, /APIURL to the
; public service; without /TOKEN the stored configuration is kept. A value
; that is not valid ends a silent install with exit status 2.
;
; Defines: VERSION (1.8.0), EXE (tarn-scan.exe), NIGHTLY (tarn-scan-nightly.cmd),
; README, LICENSE, OUTFILE.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
!include MUI2.nsh

!define TASK_NAME "tarn-scan upload"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tarn-scan"
; RegGetValueW: any type, not expanded.
!define RRF_RT_ANY_NOEXPAND 0x1000ffff
; HKEY_CURRENT_USER, sign-extended as the 64-bit API wants it.
!define HKCU_HANDLE -2147483647

Name "tarn-scan"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\tarn-scan"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "tarn-scan"
VIAddVersionKey "FileDescription" "tarn-scan setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 the tarn-scan developers"

Var Root
Var Time
Var ApiUrl
Var Token
Var RootField
Var TimeField
Var ApiUrlField
Var TokenField

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
Page custom SettingsPage SettingsPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; ---------------------------------------------------------------------------
; Command line

; GetOption "/NAME=": the option's value from the command line, or "" with
; the error flag set when it is absent. Option names are matched without
; regard to case. A value runs to the next " /" or the end of the line; a
; value in double quotes runs to the closing quote.
Function GetOption
  Exch $0 ; the option, "/NAME="
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  ${GetParameters} $1
  StrCpy $1 " $1"
  StrLen $3 $0
  StrCpy $2 0
  StrCpy $5 ""
  ClearErrors
  ${Do}
    StrCpy $4 $1 1 $2
    ${If} $4 == ""
      SetErrors
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
    ${If} $4 != " "
      ${Continue}
    ${EndIf}
    StrCpy $4 $1 $3 $2
    ${If} $4 != $0
      ${Continue}
    ${EndIf}
    IntOp $2 $2 + $3
    StrCpy $4 $1 1 $2
    ${If} $4 == '"'
      IntOp $2 $2 + 1
      ${Do}
        StrCpy $4 $1 1 $2
        ${IfThen} $4 == "" ${|} ${Break} ${|}
        ${IfThen} $4 == '"' ${|} ${Break} ${|}
        StrCpy $5 "$5$4"
        IntOp $2 $2 + 1
      ${Loop}
    ${Else}
      ${Do}
        StrCpy $4 $1 2 $2
        ${IfThen} $4 == "" ${|} ${Break} ${|}
        ${IfThen} $4 == " /" ${|} ${Break} ${|}
        StrCpy $4 $4 1
        StrCpy $5 "$5$4"
        IntOp $2 $2 + 1
      ${Loop}
      ; Trailing blanks before the end of the line.
      ${Do}
        StrCpy $4 $5 1 -1
        ${IfThen} $4 != " " ${|} ${Break} ${|}
        StrCpy $5 $5 -1
      ${Loop}
    ${EndIf}
    ${Break}
  ${Loop}
  StrCpy $0 $5
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

!macro GetOption NAME DEFAULT OUT
  Push "${NAME}"
  Call GetOption
  Pop ${OUT}
  ${If} ${Errors}
    StrCpy ${OUT} "${DEFAULT}"
  ${EndIf}
!macroend

; ---------------------------------------------------------------------------
; Checks of the settings: CheckSettings leaves "" or a message in $R9.

; $R0 = the two characters at offset $R1 of $Time as a number, or -1 when
; they are not two digits.
Function TwoDigits
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R0 0
  ${For} $0 0 1
    IntOp $1 $R1 + $0
    StrCpy $1 $Time 1 $1
    StrCpy $3 -1
    ${For} $2 0 9
      ${IfThen} $1 == $2 ${|} StrCpy $3 $2 ${|}
    ${Next}
    ${If} $3 < 0
      StrCpy $R0 -1
      ${Break}
    ${EndIf}
    IntOp $R0 $R0 * 10
    IntOp $R0 $R0 + $3
  ${Next}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function CheckSettings
  StrCpy $R9 ""
  ; An absolute folder: X:\... or \\server\share\...
  StrCpy $R0 $Root 2 1
  StrCpy $R1 $Root 2
  ${If} $R0 != ":\"
  ${AndIf} $R1 != "\\"
    StrCpy $R9 "The scan root must be a full path such as D:\Scans (got '$Root')."
    Return
  ${EndIf}
  StrLen $R0 $Time
  StrCpy $R1 $Time 1 2
  ${If} $R0 != 5
  ${OrIf} $R1 != ":"
    StrCpy $R9 "The nightly time must be HH:MM, 24-hour (got '$Time')."
    Return
  ${EndIf}
  StrCpy $R1 0
  Call TwoDigits
  StrCpy $R7 $R0
  StrCpy $R1 3
  Call TwoDigits
  ${If} $R7 < 0
  ${OrIf} $R7 > 23
  ${OrIf} $R0 < 0
  ${OrIf} $R0 > 59
    StrCpy $R9 "The nightly time must be HH:MM, 24-hour (got '$Time')."
    Return
  ${EndIf}
  ; Both go on command lines in quotes; tarn-scan checks the rest.
  Push $Root
  Push '"'
  Call Contains
  Pop $R0
  ${If} $R0 == 1
    StrCpy $R9 "The scan root must not contain a double quote."
    Return
  ${EndIf}
  Push $ApiUrl
  Push '"'
  Call Contains
  Pop $R0
  ${If} $R0 == 1
    StrCpy $R9 "The API URL must not contain a double quote."
  ${EndIf}
FunctionEnd

; Contains HAYSTACK NEEDLE: 1 when NEEDLE (one character) occurs in HAYSTACK, else 0.
Function Contains
  Exch $1 ; needle
  Exch
  Exch $0 ; haystack
  Push $2
  Push $3
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${If} $3 == ""
      StrCpy $0 0
      ${Break}
    ${ElseIf} $3 == $1
      StrCpy $0 1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; ---------------------------------------------------------------------------
; Pages

Function .onInit
  !insertmacro GetOption "/ROOT=" "$PROFILE\Scans" $Root
  !insertmacro GetOption "/TIME=" "02:00" $Time
  !insertmacro GetOption "/APIURL=" "" $ApiUrl
  !insertmacro GetOption "/TOKEN=" "" $Token
  ${If} ${Silent}
    Call CheckSettings
    ${If} $R9 != ""
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function SettingsPage
  !insertmacro MUI_HEADER_TEXT "Nightly upload" "Where the scans are, when to upload them, and where to."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 10u "Scan root (the folder that holds the batch folders):"
  ${NSD_CreateText} 0 11u 80% 12u $Root
  Pop $RootField
  ${NSD_CreateBrowseButton} 82% 10u 18% 14u "Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowseRoot
  ${NSD_CreateLabel} 0 30u 100% 10u "Nightly time (HH:MM, 24-hour; a missed night runs as soon as the PC is on):"
  ${NSD_CreateText} 0 41u 20% 12u $Time
  Pop $TimeField
  ${NSD_CreateLabel} 0 60u 100% 10u "API URL (empty: the public service):"
  ${NSD_CreateText} 0 71u 100% 12u $ApiUrl
  Pop $ApiUrlField
  ${NSD_CreateLabel} 0 90u 100% 10u "Token of the scanning PC (empty: keep the stored one):"
  ${NSD_CreatePassword} 0 101u 100% 12u $Token
  Pop $TokenField
  nsDialogs::Show
FunctionEnd

Function BrowseRoot
  ${NSD_GetText} $RootField $0
  nsDialogs::SelectFolderDialog "Scan root" $0
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $RootField $0
  ${EndIf}
FunctionEnd

Function SettingsPageLeave
  ${NSD_GetText} $RootField $Root
  ${NSD_GetText} $TimeField $Time
  ${NSD_GetText} $ApiUrlField $ApiUrl
  ${NSD_GetText} $TokenField $Token
  Call CheckSettings
  ${If} $R9 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION $R9
    Abort
  ${EndIf}
FunctionEnd

; ---------------------------------------------------------------------------
; PATH (the installing user's, HKCU\Environment)

; $R0 = the length of the user's PATH in characters, 0 when it is not set.
; Read through the registry API: an NSIS string holds at most
; ${NSIS_MAX_STRLEN} characters, so a longer PATH must never be read into one
; and written back, which would cut it short.
!macro PathLength UN
Function ${UN}PathLength
  System::Call 'advapi32::RegGetValueW(p ${HKCU_HANDLE}, w "Environment", w "Path", i ${RRF_RT_ANY_NOEXPAND}, p 0, p 0, *i 0 r1) i .r0'
  ${If} $0 = 0
    IntOp $R0 $1 / 2
  ${Else}
    StrCpy $R0 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PathLength ""
!insertmacro PathLength "un."

; $R1 = the user's PATH without the entries that name $INSTDIR (with or
; without a closing backslash, any letter case); $R2 = 1 if there were any.
!macro PathWithout UN
Function ${UN}PathWithout
  ReadRegStr $0 HKCU "Environment" "Path"
  StrCpy $R1 ""
  StrCpy $R2 0
  StrCpy $2 0 ; start of the current entry
  StrCpy $3 0 ; position
  ${Do}
    StrCpy $4 $0 1 $3
    ${If} $4 == ";"
    ${OrIf} $4 == ""
      IntOp $5 $3 - $2
      StrCpy $5 $0 $5 $2
      ${If} $5 == $INSTDIR
      ${OrIf} $5 == "$INSTDIR\"
        StrCpy $R2 1
      ${ElseIf} $5 != ""
        ${If} $R1 == ""
          StrCpy $R1 $5
        ${Else}
          StrCpy $R1 "$R1;$5"
        ${EndIf}
      ${EndIf}
      ${IfThen} $4 == "" ${|} ${Break} ${|}
      IntOp $2 $3 + 1
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro PathWithout ""
!insertmacro PathWithout "un."

Function AddToPath
  Call PathLength
  StrLen $1 $INSTDIR
  IntOp $1 $1 + $R0
  IntOp $1 $1 + 2
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH not changed: it is too long for this installer to edit safely."
    MessageBox MB_OK|MB_ICONINFORMATION "Your PATH is too long for this installer to change safely, so it was left as it is. Add $INSTDIR to it by hand to type tarn-scan in any console; the nightly task does not need it." /SD IDOK
    Return
  ${EndIf}
  Call PathWithout
  ${If} $R2 = 1
    Return ; already there
  ${EndIf}
  ReadRegStr $0 HKCU "Environment" "Path"
  ${If} $0 == ""
    StrCpy $0 $INSTDIR
  ${Else}
    StrCpy $1 $0 1 -1
    ${If} $1 == ";"
      StrCpy $0 "$0$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $0
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  DetailPrint "Added $INSTDIR to your PATH."
FunctionEnd

Function un.RemoveFromPath
  Call un.PathLength
  ${If} $R0 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH not changed: it is too long for this uninstaller to edit safely."
    MessageBox MB_OK|MB_ICONINFORMATION "Your PATH is too long for this uninstaller to change safely. Remove $INSTDIR from it by hand." /SD IDOK
    Return
  ${EndIf}
  Call un.PathWithout
  ${If} $R2 = 0
    Return
  ${EndIf}
  ${If} $R1 == ""
    DeleteRegValue HKCU "Environment" "Path"
  ${Else}
    WriteRegExpandStr HKCU "Environment" "Path" $R1
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  DetailPrint "Removed $INSTDIR from your PATH."
FunctionEnd

; ---------------------------------------------------------------------------
; The task

; XmlEscape TEXT: TEXT with & < > " ' written as XML entities.
Function XmlEscape
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $1 ""
  StrCpy $2 0
  ${Do}
    StrCpy $3 $0 1 $2
    ${IfThen} $3 == "" ${|} ${Break} ${|}
    ${Select} $3
      ${Case} "&"
        StrCpy $3 "&amp;"
      ${Case} "<"
        StrCpy $3 "&lt;"
      ${Case} ">"
        StrCpy $3 "&gt;"
      ${Case} '"'
        StrCpy $3 "&quot;"
      ${Case} "'"
        StrCpy $3 "&apos;"
    ${EndSelect}
    StrCpy $1 "$1$3"
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $1
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Writes $INSTDIR\tarn-scan-task.xml (UTF-16, as schtasks reads it): daily at
; $Time for the installing user, only while that user is logged on (no
; password is stored), catching up on a missed night (StartWhenAvailable),
; waking the PC if its power settings allow wake timers (WakeToRun), on
; battery too, one run at a time.
Function WriteTaskXml
  Push "$INSTDIR\tarn-scan-nightly.cmd"
  Call XmlEscape
  Pop $1
  Push '"$Root"'
  Call XmlEscape
  Pop $2
  ReadEnvStr $3 USERDOMAIN
  ReadEnvStr $4 USERNAME
  ${If} $3 == ""
    StrCpy $3 $4
  ${Else}
    StrCpy $3 "$3\$4"
  ${EndIf}
  Push $3
  Call XmlEscape
  Pop $3
  Push $Root
  Call XmlEscape
  Pop $4
  FileOpen $0 "$INSTDIR\tarn-scan-task.xml" w
  FileWriteUTF16LE /BOM $0 '<?xml version="1.0" encoding="UTF-16"?>$\r$\n'
  FileWriteUTF16LE $0 '<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">$\r$\n'
  FileWriteUTF16LE $0 '  <RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '    <Description>Uploads the scans under $4 every night (tarn-scan).</Description>$\r$\n'
  FileWriteUTF16LE $0 '  </RegistrationInfo>$\r$\n'
  FileWriteUTF16LE $0 '  <Triggers>$\r$\n'
  FileWriteUTF16LE $0 '    <CalendarTrigger>$\r$\n'
  FileWriteUTF16LE $0 '      <StartBoundary>2026-01-01T$Time:00</StartBoundary>$\r$\n'
  FileWriteUTF16LE $0 '      <Enabled>true</Enabled>$\r$\n'
  FileWriteUTF16LE $0 '      <ScheduleByDay>$\r$\n'
  FileWriteUTF16LE $0 '        <DaysInterval>1</DaysInterval>$\r$\n'
  FileWriteUTF16LE $0 '      </ScheduleByDay>$\r$\n'
  FileWriteUTF16LE $0 '    </CalendarTrigger>$\r$\n'
  FileWriteUTF16LE $0 '  </Triggers>$\r$\n'
  FileWriteUTF16LE $0 '  <Principals>$\r$\n'
  FileWriteUTF16LE $0 '    <Principal id="Author">$\r$\n'
  FileWriteUTF16LE $0 '      <UserId>$3</UserId>$\r$\n'
  FileWriteUTF16LE $0 '      <LogonType>InteractiveToken</LogonType>$\r$\n'
  FileWriteUTF16LE $0 '      <RunLevel>LeastPrivilege</RunLevel>$\r$\n'
  FileWriteUTF16LE $0 '    </Principal>$\r$\n'
  FileWriteUTF16LE $0 '  </Principals>$\r$\n'
  FileWriteUTF16LE $0 '  <Settings>$\r$\n'
  FileWriteUTF16LE $0 '    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>$\r$\n'
  FileWriteUTF16LE $0 '    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>$\r$\n'
  FileWriteUTF16LE $0 '    <StartWhenAvailable>true</StartWhenAvailable>$\r$\n'
  FileWriteUTF16LE $0 '    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>$\r$\n'
  FileWriteUTF16LE $0 '    <IdleSettings>$\r$\n'
  FileWriteUTF16LE $0 '      <StopOnIdleEnd>false</StopOnIdleEnd>$\r$\n'
  FileWriteUTF16LE $0 '      <RestartOnIdle>false</RestartOnIdle>$\r$\n'
  FileWriteUTF16LE $0 '    </IdleSettings>$\r$\n'
  FileWriteUTF16LE $0 '    <AllowStartOnDemand>true</AllowStartOnDemand>$\r$\n'
  FileWriteUTF16LE $0 '    <Enabled>true</Enabled>$\r$\n'
  FileWriteUTF16LE $0 '    <Hidden>false</Hidden>$\r$\n'
  FileWriteUTF16LE $0 '    <RunOnlyIfIdle>false</RunOnlyIfIdle>$\r$\n'
  FileWriteUTF16LE $0 '    <WakeToRun>true</WakeToRun>$\r$\n'
  FileWriteUTF16LE $0 '    <ExecutionTimeLimit>PT72H</ExecutionTimeLimit>$\r$\n'
  FileWriteUTF16LE $0 '  </Settings>$\r$\n'
  FileWriteUTF16LE $0 '  <Actions Context="Author">$\r$\n'
  FileWriteUTF16LE $0 '    <Exec>$\r$\n'
  FileWriteUTF16LE $0 '      <Command>$1</Command>$\r$\n'
  FileWriteUTF16LE $0 '      <Arguments>$2</Arguments>$\r$\n'
  FileWriteUTF16LE $0 '    </Exec>$\r$\n'
  FileWriteUTF16LE $0 '  </Actions>$\r$\n'
  FileWriteUTF16LE $0 '</Task>$\r$\n'
  FileClose $0
FunctionEnd

; ---------------------------------------------------------------------------
; Install and uninstall

Section "tarn-scan"
  SetOutPath $INSTDIR
  File "/oname=tarn-scan.exe" "${EXE}"
  File "/oname=tarn-scan-nightly.cmd" "${NIGHTLY}"
  File "/oname=README.md" "${README}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "tarn-scan"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "the tarn-scan developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  Call AddToPath
  CreateDirectory $Root

  ; The token reaches tarn-scan through its environment, not its command line
  ; (which other programs can read), and is never printed.
  ${If} $Token != ""
    StrCpy $9 $Token
    System::Call 'kernel32::SetEnvironmentVariableW(w "TARN_API_TOKEN", w r9)'
    StrCpy $9 ""
    ${If} $ApiUrl == ""
      nsExec::ExecToStack '"$INSTDIR\tarn-scan.exe" init'
    ${Else}
      nsExec::ExecToStack '"$INSTDIR\tarn-scan.exe" init --api-url "$ApiUrl"'
    ${EndIf}
    Pop $0
    Pop $1
    System::Call 'kernel32::SetEnvironmentVariableW(w "TARN_API_TOKEN", p 0)'
    ${If} $0 != 0
      DetailPrint "tarn-scan init failed: $1"
      MessageBox MB_OK|MB_ICONSTOP "tarn-scan init failed: $1" /SD IDOK
      SetErrorLevel 1
    ${Else}
      DetailPrint $1
    ${EndIf}
  ${Else}
    DetailPrint "No token given: the stored configuration is kept."
  ${EndIf}

  Call WriteTaskXml
  nsExec::ExecToStack '"$SYSDIR\schtasks.exe" /Create /TN "${TASK_NAME}" /XML "$INSTDIR\tarn-scan-task.xml" /F'
  Pop $0
  Pop $1
  ${If} $0 != 0
    DetailPrint "Registering the task failed: $1"
    MessageBox MB_OK|MB_ICONSTOP "Registering the nightly task failed: $1" /SD IDOK
    SetErrorLevel 1
  ${Else}
    DetailPrint "Registered the task $\"${TASK_NAME}$\": daily at $Time."
  ${EndIf}
SectionEnd

Section "Uninstall"
  nsExec::ExecToStack '"$SYSDIR\schtasks.exe" /Delete /TN "${TASK_NAME}" /F'
  Pop $0
  Pop $1
  Call un.RemoveFromPath
  Delete "$INSTDIR\tarn-scan.exe"
  Delete "$INSTDIR\tarn-scan-nightly.cmd"
  Delete "$INSTDIR\tarn-scan-task.xml"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir $INSTDIR
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
