; The Windows installer of the three editions, made by Debian's NSIS (makensis) from
; `tools/dev windows`:  makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DPROGRAMS=DIR -DOUTFILE=FILE vespra.nsi
;
; Installs for every user of the workstation: the programs in Program Files\Vespra, a results
; folder every user may write to (Public Documents\Анкеты unless chosen otherwise, or
; /RESULTS=FOLDER on the command line), and Start menu and desktop shortcuts that start each
; edition in that folder with --folder. The uninstaller removes the programs and shortcuts and
; leaves the results folder and the answers in it. /S installs and uninstalls silently.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!ifndef VERSION
  !define VERSION "1.0"
!endif

!define PRODUCT "Электронное анкетирование"
!define MENU "Анкетирование"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vespra"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vespra"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "vespra ${VERSION}"

Var ResultsDir

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Установка программы «${PRODUCT}»"
!define MUI_WELCOMEPAGE_TEXT "Будут установлены три программы анкетирования:$\r$\n$\r$\n  • для родителей (анкета «Социальный опыт 11 класс»);$\r$\n  • для обучающихся (та же анкета);$\r$\n  • со всеми анкетами, для организаторов.$\r$\n$\r$\nЯрлыки появятся в меню «Пуск» и на рабочем столе у всех пользователей компьютера.$\r$\n$\r$\nНажмите «Далее», чтобы продолжить."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY

; The second folder page: where the answers are saved.
!define MUI_PAGE_HEADER_TEXT "Папка для результатов"
!define MUI_PAGE_HEADER_SUBTEXT "Куда программы сохраняют ответы."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Каждая заполненная анкета сохраняется в эту папку отдельным файлом. Программы, запущенные с ярлыков, пишут ответы сюда; записывать в нее смогут все пользователи компьютера. При удалении программы папка и ответы в ней сохраняются."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Папка для результатов"
!define MUI_DIRECTORYPAGE_VARIABLE $ResultsDir
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Установка завершена"
!define MUI_FINISHPAGE_TEXT "Программы установлены. Ответы будут сохраняться в папку:$\r$\n$\r$\n$ResultsDir$\r$\n$\r$\nЯрлыки «${MENU} (родители)», «${MENU} (обучающиеся)» и «${MENU} (все анкеты)» находятся в меню «Пуск» и на рабочем столе."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка программы «${PRODUCT}»"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "vespra"

Function .onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ; The folder of an earlier installation, or Public Documents\Анкеты, or /RESULTS=FOLDER.
  ReadRegStr $ResultsDir HKLM "${UNINSTALL_KEY}" "ResultsFolder"
  ${If} $ResultsDir == ""
    StrCpy $ResultsDir "$DOCUMENTS\Анкеты"
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RESULTS=" $1
  ${IfNot} ${Errors}
    StrCpy $ResultsDir $1
  ${EndIf}
FunctionEnd

; A shortcut that starts an edition in the results folder and names the folder with --folder,
; so the answers go there whatever folder the shortcut is started from.
!macro Shortcut LINK EXE DESCRIPTION
  SetOutPath "$ResultsDir"
  CreateShortcut "${LINK}" "$INSTDIR\${EXE}" '--folder "$ResultsDir"' "$INSTDIR\${EXE}" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
!macroend

Section "Программы" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\vespra-parent.exe"
  File "${PROGRAMS}\vespra-student.exe"
  File "${PROGRAMS}\vespra-all.exe"
  File "${PROGRAMS}\README.txt"

  ; The results folder, writable by every user of the workstation (the group Users, by its
  ; well-known SID, so that the name does not depend on the system's language).
  CreateDirectory "$ResultsDir"
  nsExec::ExecToLog 'icacls "$ResultsDir" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0

  CreateDirectory "$SMPROGRAMS\${MENU}"
  !insertmacro Shortcut "$SMPROGRAMS\${MENU}\${MENU} (родители).lnk" "vespra-parent.exe" "Анкета «Социальный опыт 11 класс» для родителей"
  !insertmacro Shortcut "$SMPROGRAMS\${MENU}\${MENU} (обучающиеся).lnk" "vespra-student.exe" "Анкета «Социальный опыт 11 класс» для обучающихся"
  !insertmacro Shortcut "$SMPROGRAMS\${MENU}\${MENU} (все анкеты).lnk" "vespra-all.exe" "Все анкеты, для организаторов анкетирования"
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${MENU}\Удалить программу.lnk" "$INSTDIR\uninstall.exe"
  !insertmacro Shortcut "$DESKTOP\${MENU} (родители).lnk" "vespra-parent.exe" "Анкета «Социальный опыт 11 класс» для родителей"
  !insertmacro Shortcut "$DESKTOP\${MENU} (обучающиеся).lnk" "vespra-student.exe" "Анкета «Социальный опыт 11 класс» для обучающихся"
  !insertmacro Shortcut "$DESKTOP\${MENU} (все анкеты).lnk" "vespra-all.exe" "Все анкеты, для организаторов анкетирования"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "vespra"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "ResultsFolder" "$ResultsDir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegStr $ResultsDir HKLM "${UNINSTALL_KEY}" "ResultsFolder"
  Delete "$INSTDIR\vespra-parent.exe"
  Delete "$INSTDIR\vespra-student.exe"
  Delete "$INSTDIR\vespra-all.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${MENU}\${MENU} (родители).lnk"
  Delete "$SMPROGRAMS\${MENU}\${MENU} (обучающиеся).lnk"
  Delete "$SMPROGRAMS\${MENU}\${MENU} (все анкеты).lnk"
  Delete "$SMPROGRAMS\${MENU}\Удалить программу.lnk"
  RMDir "$SMPROGRAMS\${MENU}"
  Delete "$DESKTOP\${MENU} (родители).lnk"
  Delete "$DESKTOP\${MENU} (обучающиеся).lnk"
  Delete "$DESKTOP\${MENU} (все анкеты).lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; The results folder and the answers in it stay.
  DetailPrint "Папка с ответами оставлена: $ResultsDir"
SectionEnd
