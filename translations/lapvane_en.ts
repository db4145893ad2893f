<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>HostStartup</name>
    <message>
        <source>Локализация</source>
        <translation>Localization</translation>
    </message>
</context>
</TS>
