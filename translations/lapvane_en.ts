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
<context>
    <name>TimeFormat</name>
    <message>
        <source>кр.</source>
        <translation>laps</translation>
    </message>
    <message>
        <source>сект.</source>
        <translation>sect.</translation>
    </message>
</context>
<context>
    <name>RaceRunResultsModel</name>
    <message>
        <source>кр.</source>
        <translation>laps</translation>
    </message>
    <message>
        <source>сект.</source>
        <translation>sect.</translation>
    </message>
    <message>
        <source>Место</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Кол-во
кругов</source>
        <translation>Laps
count</translation>
    </message>
    <message>
        <source>Общее
время</source>
        <translation>Total
time</translation>
    </message>
    <message>
        <source>Отстав.</source>
        <translation>Gap</translation>
    </message>
    <message>
        <source>Лучший
Круг</source>
        <translation>Best
lap</translation>
    </message>
    <message>
        <source>Очки</source>
        <translation>Points</translation>
    </message>
</context>
<context>
    <name>RunCommentsModel</name>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
</context>
<context>
    <name>RunLogModel</name>
    <message>
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Время круга</source>
        <translation>Lap time</translation>
    </message>
    <message>
        <source>Круг</source>
        <translation>Lap</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Датчик</source>
        <translation>Transponder</translation>
    </message>
    <message>
        <source>Батарея</source>
        <translation>Battery</translation>
    </message>
</context>
<context>
    <name>TopTodayResultsModel</name>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
</context>
<context>
    <name>RemoteControllerModel</name>
    <message>
        <source>Короткое нажатие зеленой кнопки</source>
        <translation>Short press of the green button</translation>
    </message>
    <message>
        <source>Короткое нажатие красной кнопки</source>
        <translation>Short press of the red button</translation>
    </message>
    <message>
        <source>Длинное нажатие зеленой кнопки</source>
        <translation>Long press of the green button</translation>
    </message>
    <message>
        <source>Длинное нажатие красной кнопки</source>
        <translation>Long press of the red button</translation>
    </message>
    <message>
        <source>Короткое нажатие обеих кнопок</source>
        <translation>Short press of both buttons</translation>
    </message>
    <message>
        <source>Длинное нажатие обеих кнопок</source>
        <translation>Long press of both buttons</translation>
    </message>
    <message>
        <source>Команда пульта</source>
        <translation>Remote control button</translation>
    </message>
    <message>
        <source>Выполняемая команда</source>
        <translation>Command to run</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Минимальное время круга, с</source>
        <translation>Minimal lap time, s</translation>
    </message>
    <message>
        <source>Автоматически стартовать
при первом проходе</source>
        <translation>Start automatically
on the first passing</translation>
    </message>
    <message>
        <source>Таймаут автостарта, с</source>
        <translation>Autostart timeout, s</translation>
    </message>
    <message>
        <source>Линия отсечки, по которой
стартовать заезд</source>
        <translation>Timing line that
starts the run</translation>
    </message>
    <message>
        <source>Любая линия</source>
        <translation>Any line</translation>
    </message>
    <message>
        <source>Линия на трассе</source>
        <translation>A line on the track</translation>
    </message>
    <message>
        <source>Только линия старт-финиш</source>
        <translation>Start/finish line only</translation>
    </message>
    <message>
        <source>Пит-аут или линия на трассе</source>
        <translation>Pit-out or a line on the track</translation>
    </message>
    <message>
        <source>Только пит-аут</source>
        <translation>Pit-out only</translation>
    </message>
    <message>
        <source>Время начала смены</source>
        <translation>Shift start time</translation>
    </message>
    <message>
        <source>Не отправлять на сайт заезды 
длительностью меньше, мин</source>
        <translation>Do not upload runs 
shorter than, min</translation>
    </message>
    <message>
        <source>Закрывать заезд после финиша
всех участников</source>
        <translation>Close the run when
all competitors have finished</translation>
    </message>
    <message>
        <source>Автоматически закрывать заезд
по таймауту</source>
        <translation>Close the run automatically
after a timeout</translation>
    </message>
    <message>
        <source>Таймаут автоматического закрытия, с</source>
        <translation>Automatic close timeout, s</translation>
    </message>
    <message>
        <source>Дистанционный пульт</source>
        <translation>Remote control</translation>
    </message>
    <message>
        <source>Конфигурации трассы</source>
        <translation>Track configurations</translation>
    </message>
    <message>
        <source>Сервер SMS-Timing</source>
        <translation>SMS-Timing server</translation>
    </message>
    <message>
        <source>Адрес управляющего сокета</source>
        <translation>Control socket address</translation>
    </message>
    <message>
        <source>Resource ID, через запятую</source>
        <translation>Resource IDs, comma-separated</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>TrackConfigsModel</name>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Конфигурация</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Минимальное время
круга, сек.</source>
        <translation>Minimal lap
time, s</translation>
    </message>
    <message>
        <source>Новая конфигурация</source>
        <translation>New configuration</translation>
    </message>
</context>
<context>
    <name>ClearbackgroundTableModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
</context>
<context>
    <name>QLapsPenaltyDialog</name>
    <message>
        <source>Пенализация</source>
        <translation>Penalty</translation>
    </message>
    <message>
        <source>Круги</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source> кр. - </source>
        <translation> laps - </translation>
    </message>
    <message>
        <source> поз. - </source>
        <translation> pos. - </translation>
    </message>
    <message>
        <source> очк. - </source>
        <translation> pts. - </translation>
    </message>
</context>
<context>
    <name>QTimePenaltyDialog</name>
    <message>
        <source>Пенализация</source>
        <translation>Penalty</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source> сек. - </source>
        <translation> sec. - </translation>
    </message>
</context>
<context>
    <name>LapvaneDatabasePlugin</name>
    <message>
        <source>База данных</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Ошибка БД</source>
        <translation>Database error</translation>
    </message>
    <message>
        <source>Пароль успешно изменен</source>
        <translation>Password changed</translation>
    </message>
    <message>
        <source>Неверный пароль</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>Основные</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>Картинг РАФ</source>
        <translation>Karting RAF</translation>
    </message>
    <message>
        <source>/*
 COUNT - количество участников в заезде
 assignedPoints - начисленные очки по позициям
*/
var pointsTable=[25,20,16,13,11,10,9,8,7,6,5,4,3,2,1];
var assignedPoints = new Array(COUNT).fill(0);
for (var i = 0; i &lt; COUNT &amp;&amp; i &lt; pointsTable.length; i++) {
    assignedPoints[i] = pointsTable[i];
}
</source>
        <translation>/*
 COUNT - number of participants in the run
 assignedPoints - points awarded by position
*/
var pointsTable=[25,20,16,13,11,10,9,8,7,6,5,4,3,2,1];
var assignedPoints = new Array(COUNT).fill(0);
for (var i = 0; i &lt; COUNT &amp;&amp; i &lt; pointsTable.length; i++) {
    assignedPoints[i] = pointsTable[i];
}
</translation>
    </message>
</context>
<context>
    <name>PersonalTableModel</name>
    <message>
        <source>Фамилия</source>
        <translation>Last name</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>First name</translation>
    </message>
    <message>
        <source>Отчество</source>
        <translation>Middle name</translation>
    </message>
    <message>
        <source>Должность</source>
        <translation>Title</translation>
    </message>
</context>
<context>
    <name>ClubCarsTableModel</name>
    <message>
        <source>Новый</source>
        <translation>New</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Датчик</source>
        <translation>Transponder</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>Клубная техника</source>
        <translation>Club karts</translation>
    </message>
    <message>
        <source>Выгрузить на сайт</source>
        <translation>Upload to website</translation>
    </message>
    <message>
        <source>Персонал</source>
        <translation>Staff</translation>
    </message>
    <message>
        <source>Рекорды</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>Считать рекорды трассы начиная с</source>
        <translation>Count track records from</translation>
    </message>
    <message>
        <source>Минимальное время круга, учитываемое в рекордах</source>
        <translation>Shortest lap time counted for records</translation>
    </message>
    <message>
        <source>Пароли и доступ</source>
        <translation>Passwords and access</translation>
    </message>
    <message>
        <source>Администратор</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>Старый пароль</source>
        <translation>Old password</translation>
    </message>
    <message>
        <source>Новый пароль</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Новый пароль еще раз</source>
        <translation>New password again</translation>
    </message>
    <message>
        <source>Сменить пароль</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Создать QR код</source>
        <translation>Create QR code</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Информация</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Delete for sure?</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Размер QR кода</source>
        <translation>QR code size</translation>
    </message>
    <message>
        <source>Размер, пикс.</source>
        <translation>Size, px</translation>
    </message>
    <message>
        <source>Имя файла</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1</source>
        <translation>Could not save the file %1</translation>
    </message>
    <message>
        <source>Введите текущий пароль</source>
        <translation>Enter the current password</translation>
    </message>
    <message>
        <source>Пустой пароль</source>
        <translation>Empty password</translation>
    </message>
    <message>
        <source>Пароли не совпадают</source>
        <translation>The passwords do not match</translation>
    </message>
</context>
<context>
    <name>VexoRun</name>
    <message>
        <source>Прогрев</source>
        <translation>Warm-up</translation>
    </message>
    <message>
        <source>Зеленый флаг</source>
        <translation>Green flag</translation>
    </message>
    <message>
        <source>Желтый флаг</source>
        <translation>Yellow flag</translation>
    </message>
    <message>
        <source>Красный флаг</source>
        <translation>Red flag</translation>
    </message>
    <message>
        <source>Финиш</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>Лимит времени</source>
        <translation>Time limit</translation>
    </message>
</context>
<context>
    <name>LapvaneDecoderPlugin</name>
    <message>
        <source>Декодер</source>
        <translation>Decoder</translation>
    </message>
    <message>
        <source>Зеленая кнопка</source>
        <translation>Green button</translation>
    </message>
    <message>
        <source>Красная кнопка</source>
        <translation>Red button</translation>
    </message>
    <message>
        <source>Длительное нажатие красной кнопки</source>
        <translation>Long press of the red button</translation>
    </message>
    <message>
        <source>Длительное нажатие зеленой кнопки</source>
        <translation>Long press of the green button</translation>
    </message>
    <message>
        <source>Обе кнопки</source>
        <translation>Both buttons</translation>
    </message>
    <message>
        <source>Длительное нажатие обеих кнопок</source>
        <translation>Long press of both buttons</translation>
    </message>
</context>
<context>
    <name>PreferencesPage</name>
    <message>
        <source>Параметры подключения WiFi</source>
        <translation>WiFi connection</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Переключить</source>
        <translation>Switch</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно переключить
на другую сеть?</source>
        <translation>Really switch
to another network?</translation>
    </message>
    <message>
        <source>Отправка...</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <source>Параметры сети отправлены декодеру %1</source>
        <translation>Network settings sent to the decoder at %1</translation>
    </message>
    <message>
        <source>Декодер не найден: ничего не отправлено</source>
        <translation>No decoder found: nothing was sent</translation>
    </message>
</context>
<context>
    <name>LapvaneTimingPlugin</name>
    <message>
        <source>Хронометраж</source>
        <translation>Timing</translation>
    </message>
</context>
<context>
    <name>LapvaneLedScoreboardPlugin</name>
    <message>
        <source>LED Scoreboard controller plugin</source>
        <translation>LED Scoreboard controller plugin</translation>
    </message>
    <message>
        <source>Светодиодное табло</source>
        <translation>LED scoreboards</translation>
    </message>
</context>
<context>
    <name>ScoreboardLayouts</name>
    <message>
        <source>мин.</source>
        <translation>min.</translation>
    </message>
    <message>
        <source>кр.</source>
        <translation>laps</translation>
    </message>
</context>
<context>
    <name>LapvaneStartlightPlugin</name>
    <message>
        <source>Starting lights plugin</source>
        <translation>Starting lights plugin</translation>
    </message>
    <message>
        <source>Стартовый светофор</source>
        <translation>Start light</translation>
    </message>
</context>
<context>
    <name>LapvaneRMonitorPlugin</name>
    <message>
        <source>R-Monitor plugin</source>
        <translation>R-Monitor plugin</translation>
    </message>
    <message>
        <source>Сервер R-Monitor</source>
        <translation>R-Monitor server</translation>
    </message>
</context>
<context>
    <name>SettingsPage</name>
    <message>
        <source>TCP порт R-Monitor</source>
        <translation>R-Monitor TCP port</translation>
    </message>
    <message>
        <source>COM порт</source>
        <translation>Serial port</translation>
    </message>
</context>
<context>
    <name>LapvaneUpdaterPlugin</name>
    <message>
        <source>Modules updater plugin</source>
        <translation>Modules updater plugin</translation>
    </message>
    <message>
        <source>Обновление ПО</source>
        <translation>Software update</translation>
    </message>
</context>
<context>
    <name>LapvaneRemoteServicePlugin</name>
    <message>
        <source>Online service link</source>
        <translation>Online service link</translation>
    </message>
    <message>
        <source>Онлайн сервис</source>
        <translation>Online service</translation>
    </message>
</context>
</TS>
