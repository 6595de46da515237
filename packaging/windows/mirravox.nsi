; The Windows installer: a 64-bit NSIS installer that puts the VST 3 bundle into the
; Common Files VST3 folder and registers an uninstaller with the system's list of programs.
; Made by packaging/windows/make-installer, which defines:
;   VERSION      the project's version, a.b.c; VERSION_MAJOR and VERSION_MINOR its first two numbers
;   STAGE        the folder holding the bundle to install ("Pelluvan MIRRAVOX.vst3") and the
;                lists generated from it (install-files.nsh, uninstall-files.nsh)
;   LICENSE      the licence text; FONT_LICENSE the embedded typeface's licence
;   OUTFILE      the installer to write
; Silent: "setup.exe /S" installs, "Uninstall.exe /S" removes. Installing over an earlier or
; the same version first runs the installed uninstaller, so files an earlier version had and
; this one has not do not stay behind. The uninstaller deletes the files it installed, one by
; one, and folders only when they are empty; it never touches the user's presets
; (%LOCALAPPDATA%\VESTRAN\MIRRAVOX\Presets).

Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Pelluvan MIRRAVOX"
!define PUBLISHER "VESTRAN"
!define URL "https://vestran.audio"
!define BUNDLE "Pelluvan MIRRAVOX.vst3"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VESTRAN Pelluvan MIRRAVOX"
!define UNINSTALLER "Uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The uninstaller and the licences; the bundle itself goes to the VST3 folder.
InstallDir "$PROGRAMFILES64\VESTRAN\MIRRAVOX"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}, GPL-3.0-or-later"

!define MUI_ABORTWARNING
; The GNU GPL asks for no acceptance: the page informs, its button goes on.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "${PRODUCT} is free software under the GNU General Public License, version 3 or later. The plug-in is installed into $COMMONFILES64\VST3, where VST 3 hosts look for it."
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var vst3Dir

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  StrCpy $vst3Dir "$COMMONFILES64\VST3"
FunctionEnd

Function un.onInit
  SetRegView 64
  StrCpy $vst3Dir "$COMMONFILES64\VST3"
FunctionEnd

; An installation already there (an earlier or the same version) is removed by its own
; uninstaller, run in place and waited for; the user's presets are not its business either.
Function RemovePrevious
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
    Return
  ${EndIf}
  DetailPrint "Removing the installed version first"
  ClearErrors
  ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
  ${If} ${Errors}
  ${OrIf} $1 <> 0
    DetailPrint "The installed version's uninstaller failed ($1); its files are replaced"
  ${EndIf}
  ; Run in place, the uninstaller cannot delete itself.
  Delete "$0\${UNINSTALLER}"
  RMDir "$0"
FunctionEnd

Section "-${PRODUCT}" SecMain
  Call RemovePrevious

  !include "${STAGE}/install-files.nsh"

  SetOutPath "$INSTDIR"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=LICENSE-readout-font.txt" "${FONT_LICENSE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The entry in the system's list of programs (64-bit view of the registry).
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "URLInfoAbout" "${URL}"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKLM "${UNINST_KEY}" "VersionMinor" ${VERSION_MINOR}
  ; In KiB: the files of this section, the uninstaller included.
  SectionGetSize ${SecMain} $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !include "${STAGE}/uninstall-files.nsh"

  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\LICENSE-readout-font.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  ; The publisher's folder, when nothing else is left in it.
  ${If} $INSTDIR == "$PROGRAMFILES64\VESTRAN\MIRRAVOX"
    RMDir "$PROGRAMFILES64\VESTRAN"
  ${EndIf}
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
