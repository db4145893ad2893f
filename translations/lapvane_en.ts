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
        <source>Карт %1</source>
        <translation>Kart %1</translation>
    </message>
    <message>
        <source>Изображение PNG (*.png)</source>
        <translation>PNG image (*.png)</translation>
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
    <message>
        <source>TCP порт R-Monitor</source>
        <translation>R-Monitor TCP port</translation>
    </message>
    <message>
        <source>COM порт</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>Заголовок билета</source>
        <translation>Ticket caption</translation>
    </message>
    <message>
        <source>Цены</source>
        <translation>Prices</translation>
    </message>
    <message>
        <source>Очередь заездов</source>
        <translation>Run queue</translation>
    </message>
    <message>
        <source>Максимальное количество в заезде</source>
        <translation>Maximum racers in a run</translation>
    </message>
    <message>
        <source>Длительность заезда по умолчанию, в минутах</source>
        <translation>Default run duration, minutes</translation>
    </message>
    <message>
        <source>Длительность паузы между заездами, в минутах</source>
        <translation>Pause between runs, minutes</translation>
    </message>
    <message>
        <source>Фиксированное время начала заездов</source>
        <translation>Fixed run start times</translation>
    </message>
    <message>
        <source>Сканер QR кодов</source>
        <translation>QR code scanner</translation>
    </message>
    <message>
        <source>Порт сканера</source>
        <translation>Scanner port</translation>
    </message>
    <message>
        <source>Скидки %</source>
        <translation>Discounts %</translation>
    </message>
    <message>
        <source>Способ оплаты</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>Добавить вкладку</source>
        <translation>Add tab</translation>
    </message>
    <message>
        <source>Удалить вкладку</source>
        <translation>Delete tab</translation>
    </message>
    <message>
        <source>Переименовать вкладку</source>
        <translation>Rename tab</translation>
    </message>
    <message>
        <source>Основные</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>Название вкладки</source>
        <translation>Tab name</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Новое название</source>
        <translation>New name</translation>
    </message>
    <message>
        <source>Точно удалить вкладку &quot;%1&quot;?</source>
        <translation>Really delete the tab &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>На весь экран</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>Размер и положение окна</source>
        <translation>Window size and position</translation>
    </message>
    <message>
        <source>Сдвиг по горизонтали</source>
        <translation>Horizontal shift</translation>
    </message>
    <message>
        <source>Сдвиг по вертикали</source>
        <translation>Vertical shift</translation>
    </message>
    <message>
        <source>Ширина</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Высота</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>Ссылка для отображения</source>
        <translation>Link to show</translation>
    </message>
    <message>
        <source>API ключ</source>
        <translation>API key</translation>
    </message>
    <message>
        <source>Получить</source>
        <translation>Get</translation>
    </message>
    <message>
        <source>Код доступа сканера</source>
        <translation>Scanner access code</translation>
    </message>
    <message>
        <source>Создать</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>Рассылки</source>
        <translation>Mailings</translation>
    </message>
    <message>
        <source>Отправлять результаты заезда на электронную почту
зарегистрированным клиентам</source>
        <translation>Send run results by e-mail
to registered clients</translation>
    </message>
    <message>
        <source>Тема сообщения</source>
        <translation>Message subject</translation>
    </message>
    <message>
        <source>Текст сообщения (всегда одинаковый)</source>
        <translation>Message text (always the same)</translation>
    </message>
    <message>
        <source>Подпись</source>
        <translation>Signature</translation>
    </message>
    <message>
        <source>Тест</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Создать код доступа</source>
        <translation>Create access code</translation>
    </message>
    <message>
        <source>Сбросить код доступа</source>
        <translation>Reset access code</translation>
    </message>
    <message>
        <source>Результаты заезда на трассе %TRACK_NAME%</source>
        <translation>Run results at %TRACK_NAME%</translation>
    </message>
    <message>
        <source>Точно удалить API ключ?</source>
        <translation>Really remove the API key?</translation>
    </message>
    <message>
        <source>Адрес онлайн сервиса не задан</source>
        <translation>The online service address is not set</translation>
    </message>
    <message>
        <source>База данных занята другой программой: конфигурации трассы не перечитаны, показаны прежние.</source>
        <translation>The database is held by another program: the track configurations were not read again; the ones shown before stay.</translation>
    </message>
    <message>
        <source>Конфигурации трассы не прочитаны из базы данных (%1), показаны прежние.</source>
        <translation>The track configurations could not be read from the database (%1); the ones shown before stay.</translation>
    </message>
    <message>
        <source>База данных занята другой программой: изменение конфигураций трассы не сохранено.</source>
        <translation>The database is held by another program: the change of the track configurations was not saved.</translation>
    </message>
    <message>
        <source>Изменение конфигураций трассы не сохранено: база данных не приняла запись (%1).</source>
        <translation>The change of the track configurations was not saved: the database refused the write (%1).</translation>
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
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>Очки</source>
        <translation>Points</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Ст.№</source>
        <translation>St.No</translation>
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
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Источник</source>
        <translation>Source</translation>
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
    <message>
        <source>Заезд №%1</source>
        <translation>Run #%1</translation>
    </message>
</context>
<context>
    <name>RunStorage</name>
    <message>
        <source>его изменения сохраняются в памяти программы</source>
        <translation>its edits are kept in the program's memory</translation>
    </message>
    <message>
        <source>его проходы сохраняются в журнале %1</source>
        <translation>its passings are kept in the journal %1</translation>
    </message>
    <message>
        <source>причина неизвестна</source>
        <translation>cause unknown</translation>
    </message>
    <message>
        <source>сохранение не удалось начать</source>
        <translation>the save could not start</translation>
    </message>
    <message>
        <source>Заезд %1 не сохранён в базе данных: %2. Он не потерян: %3; программа сохранит его, как только база данных примет запись.</source>
        <translation>Run %1 was not stored in the database: %2. It is not lost: %3; the program stores it as soon as the database takes the write.</translation>
    </message>
    <message>
        <source>Заезд %1 сохранён в базе данных.</source>
        <translation>Run %1 is stored in the database now.</translation>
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
    <name>VexoRace</name>
    <message>
        <source>Новая гонка</source>
        <translation>New race</translation>
    </message>
    <message>
        <source>Схема очков %1 не найдена</source>
        <translation>Points scheme %1 not found</translation>
    </message>
    <message>
        <source>Скрипт схемы очков %1 пуст</source>
        <translation>The script of points scheme %1 is empty</translation>
    </message>
    <message>
        <source>Заезд %1 не найден</source>
        <translation>Run %1 not found</translation>
    </message>
</context>
<context>
    <name>SeatsVarinatDialog</name>
    <message>
        <source>Вариант рассадки</source>
        <translation>Seating variant</translation>
    </message>
    <message>
        <source>По порядку</source>
        <translation>In order</translation>
    </message>
    <message>
        <source>В случайном порядке</source>
        <translation>At random</translation>
    </message>
</context>
<context>
    <name>DistributeToRunsDialog</name>
    <message>
        <source>Параметры распределения</source>
        <translation>Distribution settings</translation>
    </message>
    <message>
        <source>Количество групп</source>
        <translation>Number of groups</translation>
    </message>
    <message>
        <source>Тип заезда</source>
        <translation>Run type</translation>
    </message>
    <message>
        <source>Тренировка</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>Квалификация</source>
        <translation>Qualifying</translation>
    </message>
    <message>
        <source>Гонка</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Предварительно очистить рассадку</source>
        <translation>Clear the seating first</translation>
    </message>
    <message>
        <source>Перемешать в случайном порядке</source>
        <translation>Shuffle at random</translation>
    </message>
</context>
<context>
    <name>PresetModel</name>
    <message>
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>№</source>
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
</context>
<context>
    <name>RacersListModel</name>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Старт.
номер</source>
        <translation>Start
number</translation>
    </message>
    <message>
        <source>Рег.
номер НРСК</source>
        <translation>Reg. no.
NRSK</translation>
    </message>
    <message>
        <source>Рег.
номер SWS</source>
        <translation>Reg. no.
SWS</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Довес</source>
        <translation>Ballast</translation>
    </message>
    <message>
        <source>Вес</source>
        <translation>Weight</translation>
    </message>
    <message>
        <source>Датчик</source>
        <translation>Transponder</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Новый участник</source>
        <translation>New racer</translation>
    </message>
</context>
<context>
    <name>TeamsListModel</name>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Датчик</source>
        <translation>Transponder</translation>
    </message>
    <message>
        <source>Кол-во
участников</source>
        <translation>Number of
racers</translation>
    </message>
    <message>
        <source>Пин код</source>
        <translation>PIN code</translation>
    </message>
    <message>
        <source>Новая команда</source>
        <translation>New team</translation>
    </message>
</context>
<context>
    <name>GroupsListModel</name>
    <message>
        <source>Категория</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>Тип</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>Основная</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>Дополнительная</source>
        <translation>Additional</translation>
    </message>
</context>
<context>
    <name>GroupsListDelegate</name>
    <message>
        <source>Основная</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>Подгруппа</source>
        <translation>Subgroup</translation>
    </message>
</context>
<context>
    <name>CarsSetDialog</name>
    <message>
        <source>Выбор машин</source>
        <translation>Choose karts</translation>
    </message>
    <message>
        <source>Машины в парке</source>
        <translation>Karts in the park</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Машины в заезде</source>
        <translation>Karts in the run</translation>
    </message>
</context>
<context>
    <name>PitManagerForm</name>
    <message>
        <source>Пит менеджер</source>
        <translation>Pit manager</translation>
    </message>
    <message>
        <source>Участники/Команды</source>
        <translation>Competitors/Teams</translation>
    </message>
    <message>
        <source>Смены пилотов</source>
        <translation>Pilot changes</translation>
    </message>
</context>
<context>
    <name>PitManagerPilotsModel</name>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Пилот</source>
        <translation>Pilot</translation>
    </message>
    <message>
        <source>Текущий</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>Следующий</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>PitManagerTeamsModel</name>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>PointsSchemeModel</name>
    <message>
        <source>Новая схема</source>
        <translation>New scheme</translation>
    </message>
</context>
<context>
    <name>QRaceResultsTreeView</name>
    <message>
        <source>Позиция</source>
        <translation>Position</translation>
    </message>
</context>
<context>
    <name>RaceResultsModel</name>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Рег. номер
НРСК</source>
        <translation>Reg. number
NRSK</translation>
    </message>
    <message>
        <source>Рег. номер
SWS</source>
        <translation>Reg. number
SWS</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Квалификация
(Лучшее время)</source>
        <translation>Qualification
(Best time)</translation>
    </message>
    <message>
        <source>Очки
(Сумма)</source>
        <translation>Points
(Sum)</translation>
    </message>
    <message>
        <source>Лучший
круг</source>
        <translation>Best
lap</translation>
    </message>
    <message>
        <source>Очки
Итог</source>
        <translation>Points
Total</translation>
    </message>
</context>
<context>
    <name>RaceRunItemWidget</name>
    <message>
        <source>Старт с места. </source>
        <translation>Standing start. </translation>
    </message>
    <message>
        <source>Старт с хода. </source>
        <translation>Rolling start. </translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Название заезда</source>
        <translation>Run name</translation>
    </message>
    <message>
        <source>10 минут, сортировка  по лучшему кругу
старт по первому проходу</source>
        <translation>10 minutes, sorted by best lap
start at first passing</translation>
    </message>
    <message>
        <source>Время заезда</source>
        <translation>Run time</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Осталось кругов</source>
        <translation>Laps to go</translation>
    </message>
    <message>
        <source>Кол-во в заезде</source>
        <translation>In the run</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Начать с прогрева</source>
        <translation>Start with warm-up</translation>
    </message>
    <message>
        <source>Старт/останов
заезда</source>
        <translation>Start/stop
the run</translation>
    </message>
    <message>
        <source>Параметры заезда</source>
        <translation>Run settings</translation>
    </message>
    <message>
        <source>Стартовая решетка</source>
        <translation>Starting grid</translation>
    </message>
    <message>
        <source>Новый заезд</source>
        <translation>New run</translation>
    </message>
    <message>
        <source>час</source>
        <translation>hour</translation>
    </message>
    <message>
        <source>часа</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>часов</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>минута</source>
        <translation>minute</translation>
    </message>
    <message>
        <source>минуты</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>минут</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source> +%1 кр.</source>
        <translation> +%1 laps</translation>
    </message>
    <message>
        <source>круг</source>
        <translation>lap</translation>
    </message>
    <message>
        <source>круг</source>
        <comment>multi</comment>
        <translation>laps</translation>
    </message>
    <message>
        <source>час</source>
        <comment>multi</comment>
        <translation>hours</translation>
    </message>
    <message>
        <source>минута</source>
        <comment>multi</comment>
        <translation>minutes</translation>
    </message>
    <message>
        <source>круга</source>
        <translation>laps</translation>
    </message>
    <message>
        <source>кругов</source>
        <translation>laps</translation>
    </message>
    <message>
        <source>Тренировка. </source>
        <translation>Practice. </translation>
    </message>
    <message>
        <source>Квалификация. </source>
        <translation>Qualification. </translation>
    </message>
    <message>
        <source>Гонка. </source>
        <translation>Race. </translation>
    </message>
    <message>
        <source>Финиш по флагу</source>
        <translation>Finish by flag</translation>
    </message>
    <message>
        <source>, старт по первому проходу,
</source>
        <translation>, start at first passing,
</translation>
    </message>
    <message>
        <source>, старт по флагу,
</source>
        <translation>, start by flag,
</translation>
    </message>
    <message>
        <source>, старт по светофору,
</source>
        <translation>, start by start lights,
</translation>
    </message>
    <message>
        <source>закрытие после финиша,</source>
        <translation>close after finish,</translation>
    </message>
    <message>
        <source> сорт. по лучшему кругу</source>
        <translation> sorted by best lap</translation>
    </message>
    <message>
        <source> сорт. по позиции на финише</source>
        <translation> sorted by finish position</translation>
    </message>
    <message>
        <source>, приоритет: </source>
        <translation>, priority: </translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>В этом заезде есть результаты, они будут обнулены, продолжить?</source>
        <translation>This run has results, they will be reset. Continue?</translation>
    </message>
    <message>
        <source>Этот заезд еще не завершен,
точно закрыть его?</source>
        <translation>This run is not finished yet,
close it anyway?</translation>
    </message>
</context>
<context>
    <name>RunSettingsDialog</name>
    <message>
        <source>Параметры заезда</source>
        <translation>Run settings</translation>
    </message>
    <message>
        <source>Название заезда</source>
        <translation>Run name</translation>
    </message>
    <message>
        <source>Сокращенное название</source>
        <translation>Short name</translation>
    </message>
    <message>
        <source>Тип заезда</source>
        <translation>Run type</translation>
    </message>
    <message>
        <source>Тренировка</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>Квалификация</source>
        <translation>Qualification</translation>
    </message>
    <message>
        <source>Гонка</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Приоритет результата</source>
        <translation>Result priority</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Параметр учитывает приоритет результата заезда при комбинации результатов нескольких заездов. Результат заезда с меньшим приоритетом будет выше при прочих равных&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;The priority of the run's result when the results of several runs are combined. Other things being equal, the result of the run with the lower priority ranks higher&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Использовать светофор</source>
        <translation>Use start lights</translation>
    </message>
    <message>
        <source>Без светофора</source>
        <translation>No start lights</translation>
    </message>
    <message>
        <source>Старт с места</source>
        <translation>Standing start</translation>
    </message>
    <message>
        <source>Старт с хода</source>
        <translation>Rolling start</translation>
    </message>
    <message>
        <source>Начало после первого прохода</source>
        <translation>Start after the first passing</translation>
    </message>
    <message>
        <source>Финиш</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>По флагу</source>
        <translation>By flag</translation>
    </message>
    <message>
        <source>По времени</source>
        <translation>By time</translation>
    </message>
    <message>
        <source>По кругам</source>
        <translation>By laps</translation>
    </message>
    <message>
        <source>Время заезда (минут)/кол-во кругов</source>
        <translation>Run time (minutes)/number of laps</translation>
    </message>
    <message>
        <source>Доп. круги по лидеру (кол-во пересечений финша)</source>
        <translation>Extra laps of the leader (finish line crossings)</translation>
    </message>
    <message>
        <source>Останавливать заезд сразу после финиша</source>
        <translation>Stop the run right after the finish</translation>
    </message>
    <message>
        <source>Сортировка результатов</source>
        <translation>Results sorting</translation>
    </message>
    <message>
        <source>По лучшему кругу</source>
        <translation>By best lap</translation>
    </message>
    <message>
        <source>По позиции на финише</source>
        <translation>By finish position</translation>
    </message>
    <message>
        <source>Схема начисления очков</source>
        <translation>Points scheme</translation>
    </message>
    <message>
        <source>-- отсутствует --</source>
        <translation>-- none --</translation>
    </message>
    <message>
        <source>Очки по группам</source>
        <translation>Points by groups</translation>
    </message>
    <message>
        <source>Новый заезд</source>
        <translation>New run</translation>
    </message>
    <message>
        <source>ТРЕН</source>
        <translation>PRAC</translation>
    </message>
    <message>
        <source>КВАЛ</source>
        <translation>QUAL</translation>
    </message>
    <message>
        <source>ПОЛУФ</source>
        <translation>SEMIF</translation>
    </message>
    <message>
        <source>ФИН</source>
        <translation>FIN</translation>
    </message>
    <message>
        <source>Уточнение</source>
        <translation>Clarification</translation>
    </message>
    <message>
        <source>Установлен режим финиша по кругам.
Заезд будет закрыт сразу после финиша лидера.
Использовать этот режим?</source>
        <translation>Finish by laps is set.
The run will be closed right after the leader finishes.
Use this mode?</translation>
    </message>
</context>
<context>
    <name>SelectFormatForm</name>
    <message>
        <source>Выбор</source>
        <translation>Choice</translation>
    </message>
    <message>
        <source>Начиная с позиции</source>
        <translation>From position</translation>
    </message>
    <message>
        <source>Количество</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>Шаг</source>
        <translation>Step</translation>
    </message>
</context>
<context>
    <name>SelectPointsSchemeDialog</name>
    <message>
        <source>Схема начисления очков</source>
        <translation>Points scheme</translation>
    </message>
</context>
<context>
    <name>ShowAssignedPointsDialog</name>
    <message>
        <source>Начисленные очки</source>
        <translation>Assigned points</translation>
    </message>
</context>
<context>
    <name>StartingGridsGridModel</name>
    <message>
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>--Пусто--</source>
        <translation>--Empty--</translation>
    </message>
</context>
<context>
    <name>ClientsCheckInList</name>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Услуга</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Qty</translation>
    </message>
    <message>
        <source>ТБ</source>
        <translation>Safety</translation>
    </message>
    <message>
        <source>Скидка</source>
        <translation>Discount</translation>
    </message>
    <message>
        <source>К оплате</source>
        <translation>To pay</translation>
    </message>
    <message>
        <source>Способ
оплаты</source>
        <translation>Payment
method</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>NFC карта</source>
        <translation>NFC card</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Сканировать</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Нет свободных PIN-кодов</source>
        <translation>No free PIN codes left</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не указан способ оплаты</source>
        <translation>No payment method given</translation>
    </message>
    <message>
        <source>Не указана сумма</source>
        <translation>No sum given</translation>
    </message>
    <message>
        <source>Не удалось записать %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
</context>
<context>
    <name>LapvaneTicketPlugin</name>
    <message>
        <source>Модуль кассы</source>
        <translation>Cash desk module</translation>
    </message>
    <message>
        <source>Касса</source>
        <translation>Cash desk</translation>
    </message>
</context>
<context>
    <name>PricesModel</name>
    <message>
        <source>Услуга</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Цена</source>
        <translation>Price</translation>
    </message>
    <message>
        <source>Цвет</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Доступно
в киоске</source>
        <translation>Available
at kiosk</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>новая услуга</source>
        <translation>new service</translation>
    </message>
    <message>
        <source>новый вид цен</source>
        <translation>new price type</translation>
    </message>
    <message>
        <source>удаление услуг</source>
        <translation>removing services</translation>
    </message>
    <message>
        <source>удаление вида цен</source>
        <translation>removing a price type</translation>
    </message>
    <message>
        <source>цены</source>
        <translation>prices</translation>
    </message>
    <message>
        <source>Не удалось сохранить (%1): %2</source>
        <translation>Could not save (%1): %2</translation>
    </message>
    <message>
        <source>Не удалось прочитать цены из базы данных (%1); действуют прежние цены.</source>
        <translation>The prices could not be read from the database (%1); the prices held before stay in use.</translation>
    </message>
    <message>
        <source>База данных занята другой программой: цены не прочитаны, действуют прежние цены.</source>
        <translation>The database is held by another program: the prices were not read; the prices held before stay in use.</translation>
    </message>
</context>
<context>
    <name>TicketPluginForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Новый
участник</source>
        <translation>New
racer</translation>
    </message>
    <message>
        <source>Ctrl+B</source>
        <translation>Ctrl+B</translation>
    </message>
    <message>
        <source>Добавить
из базы</source>
        <translation>Add from
database</translation>
    </message>
    <message>
        <source>Удалить
из списка</source>
        <translation>Remove
from list</translation>
    </message>
    <message>
        <source>Продажа</source>
        <translation>Sale</translation>
    </message>
    <message>
        <source>Удалить
оплаченные</source>
        <translation>Remove
paid</translation>
    </message>
    <message>
        <source>Цены</source>
        <translation>Prices</translation>
    </message>
    <message>
        <source>Основные</source>
        <translation>Main</translation>
    </message>
    <message>
        <source>Регистрация</source>
        <translation>Check-in</translation>
    </message>
    <message>
        <source>Питлейн</source>
        <translation>Pit lane</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Очередь ожидания</source>
        <translation>Waiting queue</translation>
    </message>
    <message>
        <source>Добавить
заезды</source>
        <translation>Add
runs</translation>
    </message>
    <message>
        <source>Удалить
заезды</source>
        <translation>Delete
runs</translation>
    </message>
    <message>
        <source>История</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Очистить
историю</source>
        <translation>Clear
history</translation>
    </message>
    <message>
        <source>Добавить участника</source>
        <translation>Add racer</translation>
    </message>
    <message>
        <source>Удалить из списка</source>
        <translation>Remove from list</translation>
    </message>
    <message>
        <source>Редактировать</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>В очередь заездов</source>
        <translation>To the run queue</translation>
    </message>
    <message>
        <source>Удалить заезд</source>
        <translation>Delete run</translation>
    </message>
    <message>
        <source>Печать билета</source>
        <translation>Print ticket</translation>
    </message>
    <message>
        <source>Удалить из заезда</source>
        <translation>Remove from run</translation>
    </message>
    <message>
        <source>Возврат билета</source>
        <translation>Ticket refund</translation>
    </message>
    <message>
        <source>Перенумеровать заезды</source>
        <translation>Renumber runs</translation>
    </message>
    <message>
        <source>Переименовать заезд</source>
        <translation>Rename run</translation>
    </message>
    <message>
        <source>Выбрать карт</source>
        <translation>Choose kart</translation>
    </message>
    <message>
        <source>Не удалось рассадить участника: ни один заезд его не принимает</source>
        <translation>Could not seat the racer: no run takes them</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Really delete?</translation>
    </message>
    <message>
        <source>Не удалось записать %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Редактирование недоступно при состоянии оплаты &quot;Оплачен&quot;</source>
        <translation>Editing is not available while the registration is paid</translation>
    </message>
    <message>
        <source>Оплата на сумму %1 пока не записана в базу данных (%2). Запись будет повторена.</source>
        <translation>The payment of %1 is not written to the database yet (%2). It will be written again.</translation>
    </message>
    <message>
        <source>Заезд №%1</source>
        <translation>Run #%1</translation>
    </message>
    <message>
        <source>Переименовать</source>
        <translation>Rename</translation>
    </message>
    <message>
        <source>Нумерация заездов</source>
        <translation>Run numbering</translation>
    </message>
    <message>
        <source>Начальный номер</source>
        <translation>First number</translation>
    </message>
    <message>
        <source>Точно удалить?
Данные истории заездов будут более недоступны.</source>
        <translation>Delete for sure?
The run history will no longer be available.</translation>
    </message>
    <message>
        <source>Освободить</source>
        <translation>Release</translation>
    </message>
    <message>
        <source>Билет недействителен!</source>
        <translation>Invalid ticket!</translation>
    </message>
    <message>
        <source>Посадочный талон</source>
        <translation>Boarding ticket</translation>
    </message>
    <message>
        <source>ПИН: %1</source>
        <translation>PIN: %1</translation>
    </message>
    <message>
        <source>Не найден принтер чеков</source>
        <translation>No receipt printer found</translation>
    </message>
    <message>
        <source>Принтер чеков %1 не начал печать</source>
        <translation>Receipt printer %1 did not start printing</translation>
    </message>
    <message>
        <source>Ошибка данных трассы!</source>
        <translation>Track data error!</translation>
    </message>
    <message>
        <source>Машина занята!</source>
        <translation>The kart is taken!</translation>
    </message>
    <message>
        <source>Машина недоступна!</source>
        <translation>The kart is not available!</translation>
    </message>
    <message>
        <source>Длительность заезда не изменена: нет нового значения</source>
        <translation>Run duration not changed: no new value</translation>
    </message>
    <message>
        <source>Вход кассира без идентификатора клиента отклонён</source>
        <translation>Cashier login without a client id refused</translation>
    </message>
    <message>
        <source>Вход кассира: ошибка базы данных: %1</source>
        <translation>Cashier login: database error: %1</translation>
    </message>
    <message>
        <source>Кто-то подбирает коды входа кассира: неверных кодов — %1, адресов — %2 (%3). Коды теперь проверяются медленнее для всех; найдите в сети трассы устройство, которое их отправляет.</source>
        <translation>Someone is guessing cashier access codes: %1 wrong codes from %2 addresses (%3). Codes are now checked more slowly for everyone; find the device on the track network that sends them.</translation>
    </message>
    <message>
        <source>Кто-то подбирает PIN-коды билетов на киосках: неверных PIN-кодов — %1, адресов — %2 (%3). PIN-коды теперь проверяются медленнее для всех; найдите в сети трассы устройство, которое их отправляет.</source>
        <translation>Someone is guessing ticket PINs at the kiosks: %1 wrong PINs from %2 addresses (%3). PINs are now checked more slowly for everyone; find the device on the track network that sends them.</translation>
    </message>
    <message>
        <source>Подождите %1 с и отсканируйте билет снова</source>
        <translation>Please wait %1 s and scan the ticket again</translation>
    </message>
    <message>
        <source>Адрес онлайн-сервиса не задан: поиск участника не отправлен</source>
        <translation>No online service address: racer lookup not sent</translation>
    </message>
    <message>
        <source>касса</source>
        <translation>the desk</translation>
    </message>
    <message>
        <source>%1, сумма %2, кассир: %3</source>
        <translation>%1, sum %2, cashier: %3</translation>
    </message>
    <message>
        <source>Участники отмечены оплаченными, но их оплаты нет ни в базе данных, ни в журнале оплат. Внесите эти оплаты снова:
%1</source>
        <translation>These racers are marked as paid, but their payment is neither in the database nor in the payments journal. Enter these payments again:
%1</translation>
    </message>
    <message>
        <source>Оплата на сумму %1 не принята: её не удалось сохранить на диске (%2).</source>
        <translation>The payment of %1 was not taken: it could not be saved on disk (%2).</translation>
    </message>
    <message>
        <source>Оплата участника %1 на сумму %2 не принята: её не удалось сохранить на диске (%3).</source>
        <translation>The payment of %1 for %2 was not taken: it could not be saved on disk (%3).</translation>
    </message>
    <message>
        <source>%1, сумма %2</source>
        <translation>%1, sum %2</translation>
    </message>
    <message>
        <source>Возврат по запросу кассового приложения не принят: его не удалось сохранить на диске (%1). Билеты этих участников остались в заездах:
%2</source>
        <translation>A refund asked for by the cashier's app was not taken: it could not be saved on disk (%1). These racers keep their tickets in the runs:
%2</translation>
    </message>
    <message>
        <source>Оплата по запросу кассового приложения не принята: её не удалось сохранить на диске (%1). Эти участники не оплачены и не рассажены:
%2</source>
        <translation>A payment asked for by the cashier's app was not taken: it could not be saved on disk (%1). These racers are neither paid nor seated:
%2</translation>
    </message>
    <message>
        <source>Журнал оплат %1 не открывается (%2): оплаты не будут приниматься, пока это не исправлено.</source>
        <translation>The payments journal %1 cannot be opened (%2): no payment will be taken until this is mended.</translation>
    </message>
    <message>
        <source>%1 оплатил заезд.
Удалить его из заезда? Он вернётся в «Регистрацию» оплаченным: оттуда его можно снова посадить в заезд или вернуть оплату.</source>
        <translation>%1 has paid for the run.
Remove him from the run? He goes back to “Registration” as paid: from there he can be seated again or refunded.</translation>
    </message>
    <message>
        <source>%1 начат без карта у участников: %2. Они не хронометрируются.</source>
        <translation>%1 started with racers who have no kart: %2. They are not timed.</translation>
    </message>
</context>
<context>
    <name>ClientsCheckInDelegate</name>
    <message>
        <source>В очередь</source>
        <translation>To queue</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Оплачен</source>
        <translation>Paid</translation>
    </message>
    <message>
        <source>Не оплачен</source>
        <translation>Not paid</translation>
    </message>
</context>
<context>
    <name>AddRunsDialog</name>
    <message>
        <source>Добавить заезды</source>
        <translation>Add runs</translation>
    </message>
    <message>
        <source>Количество заездов</source>
        <translation>Number of runs</translation>
    </message>
    <message>
        <source>Длительность, мин</source>
        <translation>Duration, min</translation>
    </message>
    <message>
        <source>Старт первого заезда</source>
        <translation>Start of the first run</translation>
    </message>
</context>
<context>
    <name>CustomizeRunDialog</name>
    <message>
        <source>Параметры заезда</source>
        <translation>Run parameters</translation>
    </message>
    <message>
        <source>Название заезда</source>
        <translation>Run name</translation>
    </message>
    <message>
        <source>Автофиниш заезда</source>
        <translation>Automatic finish</translation>
    </message>
    <message>
        <source>по времени, мин</source>
        <translation>by time, min</translation>
    </message>
    <message>
        <source>по кругам</source>
        <translation>by laps</translation>
    </message>
    <message>
        <source>Сортировка результатов</source>
        <translation>Result order</translation>
    </message>
    <message>
        <source>По лучшему кругу</source>
        <translation>By best lap</translation>
    </message>
    <message>
        <source>По позиции на финише</source>
        <translation>By finishing position</translation>
    </message>
    <message>
        <source>Цвет</source>
        <translation>Colour</translation>
    </message>
</context>
<context>
    <name>ReplaceCarDialog</name>
    <message>
        <source>Причина замены карта</source>
        <translation>Reason for the kart change</translation>
    </message>
    <message>
        <source>Неверное указан пилот, перепутаны карты</source>
        <translation>Wrong racer given, karts mixed up</translation>
    </message>
    <message>
        <source>Поломка карта, подменный карт</source>
        <translation>Kart broke down, spare kart</translation>
    </message>
    <message>
        <source>Выбор машины</source>
        <translation>Choose a kart</translation>
    </message>
    <message>
        <source>Причина замены</source>
        <translation>Reason for the change</translation>
    </message>
    <message>
        <source>Поломка/замена в процессе заезда</source>
        <translation>Breakdown/change during the run</translation>
    </message>
    <message>
        <source>Неверно указан пилот</source>
        <translation>Wrong racer given</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
</context>
<context>
    <name>RunContainerWidget</name>
    <message>
        <source>Закрыть заезд</source>
        <translation>Close the run</translation>
    </message>
    <message>
        <source>Начать этот заезд с его участниками</source>
        <translation>Start this run with its racers</translation>
    </message>
    <message>
        <source>Заезд №%1</source>
        <translation>Run #%1</translation>
    </message>
    <message>
        <source>Заезд №</source>
        <translation>Run #</translation>
    </message>
    <message>
        <source>Заезд еще не завершен. При закрытии он будет перенесен в архив.<byte value="xd"/>
Точно закрыть?</source>
        <translation>The run is not finished yet. Closing moves it to the archive.<byte value="xd"/>
Close it anyway?</translation>
    </message>
    <message>
        <source>%1 кр.</source>
        <translation>%1 laps</translation>
    </message>
    <message>
        <source>%1 мин.</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>По позиции</source>
        <translation>By position</translation>
    </message>
    <message>
        <source>По лучш. кр.</source>
        <translation>By best lap</translation>
    </message>
    <message>
        <source>Участники без карта</source>
        <translation>Racers without a kart</translation>
    </message>
    <message>
        <source>Без карта: %1.
Они не будут хронометрироваться.

«Да» — начать заезд так, «Нет» — сначала выбрать карты.</source>
        <translation>Without a kart: %1.
They will not be timed.

“Yes” starts the run as it is, “No” lets you choose karts first.</translation>
    </message>
</context>
<context>
    <name>RegHistoryModel</name>
    <message>
        <source>ФИО</source>
        <translation>Full name</translation>
    </message>
</context>
<context>
    <name>PitLaneCarsModel</name>
    <message>
        <source>Не удалось записать %1: %2</source>
        <translation>Could not write %1: %2</translation>
    </message>
</context>
<context>
    <name>LapvaneWebScoreboardPlugin</name>
    <message>
        <source>Web scoreboard sender plugin</source>
        <translation>Web scoreboard sender plugin</translation>
    </message>
    <message>
        <source>Web Табло</source>
        <translation>Web scoreboard</translation>
    </message>
</context>
<context>
    <name>LapvaneDisplayPlugin</name>
    <message>
        <source>Экран тайминга</source>
        <translation>Timing display</translation>
    </message>
    <message>
        <source>Экран тайминга не может открыть страницу %1; программа работает без него. Проверьте адрес страницы в настройках &quot;Экран тайминга&quot;.</source>
        <translation>The timing display cannot open the page %1; the program goes on without it. Check the page address in the settings &quot;Timing display&quot;.</translation>
    </message>
    <message>
        <source>Экран тайминга остановлен: процесс его страницы завершился (%1, код %2); программа работает без него до следующего запуска.</source>
        <translation>The timing display has stopped: the process of its page ended (%1, code %2); the program goes on without it until the next start.</translation>
    </message>
</context>
<context>
    <name>TimingDisplayWidget</name>
    <message>
        <source>Экран тайминга</source>
        <translation>Timing display</translation>
    </message>
</context>
<context>
    <name>GarageCarsListModel</name>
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
    <name>GarageForm</name>
    <message>
        <source>Прочее</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Машины в работе</source>
        <translation>Karts in operation</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Все машины</source>
        <translation>All karts</translation>
    </message>
    <message>
        <source>Доступные для заездов</source>
        <translation>Available for runs</translation>
    </message>
    <message>
        <source>Техника</source>
        <translation>Karts</translation>
    </message>
    <message>
        <source>Сортировка</source>
        <translation>Sort by</translation>
    </message>
    <message>
        <source>Дата обслуживания</source>
        <translation>Service date</translation>
    </message>
    <message>
        <source>Общее время</source>
        <translation>Total time</translation>
    </message>
    <message>
        <source>Количество заездов</source>
        <translation>Number of runs</translation>
    </message>
    <message>
        <source>Количество кругов</source>
        <translation>Number of laps</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Фильтры</source>
        <translation>Filters</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Все</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Сервис</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Требуется сервис</source>
        <translation>Service due</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Журнал</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Операция</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>Невыполненные</source>
        <translation>Not done</translation>
    </message>
    <message>
        <source>Удалить запись</source>
        <translation>Delete record</translation>
    </message>
    <message>
        <source>Выполнено</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Delete for sure?</translation>
    </message>
    <message>
        <source>Гараж</source>
        <translation>Garage</translation>
    </message>
    <message>
        <source>Запись не сохранена: база данных недоступна.</source>
        <translation>The record was not saved: the database is not available.</translation>
    </message>
</context>
<context>
    <name>GarageSettingsForm</name>
    <message>
        <source>Сервисные операции</source>
        <translation>Service operations</translation>
    </message>
    <message>
        <source>Регламент обслуживания</source>
        <translation>Maintenance schedule</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Delete for sure?</translation>
    </message>
    <message>
        <source>База данных занята другой программой: регламент обслуживания не перечитан, показан прежний.</source>
        <translation>The database is held by another program: the maintenance schedule was not read again; the one shown before stays.</translation>
    </message>
    <message>
        <source>Регламент обслуживания не прочитан из базы данных (%1), показан прежний.</source>
        <translation>The maintenance schedule could not be read from the database (%1); the one shown before stays.</translation>
    </message>
</context>
<context>
    <name>LapvaneGaragePlugin</name>
    <message>
        <source>Данные по обслуживанию техники</source>
        <translation>Kart maintenance data</translation>
    </message>
    <message>
        <source>Гараж</source>
        <translation>Garage</translation>
    </message>
</context>
<context>
    <name>MaintainanceModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>%.1f ч., %d з., %d кр.</source>
        <translation>%.1f h, %d r., %d l.</translation>
    </message>
</context>
<context>
    <name>QGarageTreeView</name>
    <message>
        <source>Сервисное обслуживание</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Жалоба на карт или задание механику</source>
        <translation>Kart complaint or task for the mechanic</translation>
    </message>
</context>
<context>
    <name>ReglamentSettingsDialog</name>
    <message>
        <source>Лимиты наработки</source>
        <translation>Service limits</translation>
    </message>
    <message>
        <source>Время, ч</source>
        <translation>Time, h</translation>
    </message>
    <message>
        <source>Количество заездов</source>
        <translation>Number of runs</translation>
    </message>
    <message>
        <source>Количество кругов</source>
        <translation>Number of laps</translation>
    </message>
</context>
<context>
    <name>ServiceDialog</name>
    <message>
        <source>Сервисное обслуживание</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Дата и время</source>
        <translation>Date and time</translation>
    </message>
    <message>
        <source>Исполнитель</source>
        <translation>Performed by</translation>
    </message>
    <message>
        <source>Операция</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>Примечание</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Жалоба на карт
или задание механику</source>
        <translation>Kart complaint
or task for the mechanic</translation>
    </message>
    <message>
        <source>Задание</source>
        <translation>Task</translation>
    </message>
</context>
<context>
    <name>ServiceLogModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Операция</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>Исполнитель</source>
        <translation>Performed by</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
</context>
<context>
    <name>ServiceOperationsModel</name>
    <message>
        <source>Операция</source>
        <translation>Operation</translation>
    </message>
</context>
<context>
    <name>ServiceReglamentModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>%.1f ч. %d заезд. %d кр.</source>
        <translation>%.1f h %d runs %d laps</translation>
    </message>
</context>
<context>
    <name>LapvanePrintPlugin</name>
    <message>
        <source>Lapvane printing plugin</source>
        <translation>Lapvane printing plugin</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Printing</translation>
    </message>
</context>
<context>
    <name>PrintCustomTableSetupDialog</name>
    <message>
        <source>Настройка таблицы</source>
        <translation>Table setup</translation>
    </message>
    <message>
        <source>Название таблицы</source>
        <translation>Table name</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Размер шрифта</source>
        <translation>Font size</translation>
    </message>
</context>
<context>
    <name>PrintLapsSetupDialog</name>
    <message>
        <source>Покруговка</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Шрифт:</source>
        <translation>Font:</translation>
    </message>
    <message>
        <source>Размер шрифта:</source>
        <translation>Font size:</translation>
    </message>
    <message>
        <source>Кол-во секторов:</source>
        <translation>Sectors:</translation>
    </message>
</context>
<context>
    <name>PrintPreviewDialog</name>
    <message>
        <source>Просмотр</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Пред. стр.</source>
        <translation>Prev. page</translation>
    </message>
    <message>
        <source>След. стр.</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>Принтер</source>
        <translation>Printer</translation>
    </message>
    <message>
        <source>Кол-во копий</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>Шаблон</source>
        <translation>Template</translation>
    </message>
    <message>
        <source>Действия</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>Сохранить XLS...</source>
        <translation>Save XLS...</translation>
    </message>
    <message>
        <source>Сохранить PDF...</source>
        <translation>Save PDF...</translation>
    </message>
    <message>
        <source>Печать и закрыть</source>
        <translation>Print and close</translation>
    </message>
    <message>
        <source>Опции</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Кол-во в ряд</source>
        <translation>Per row</translation>
    </message>
    <message>
        <source>Поул позиция</source>
        <translation>Pole position</translation>
    </message>
    <message>
        <source>Слева</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Справа</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Сортировка</source>
        <translation>Sorting</translation>
    </message>
    <message>
        <source>По лучшему кругу</source>
        <translation>By best lap</translation>
    </message>
    <message>
        <source>По позиции на финише</source>
        <translation>By finishing position</translation>
    </message>
    <message>
        <source>Покруговка</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Покруговка с новой 
страницы для каждого</source>
        <translation>Laps of each competitor
on a new page</translation>
    </message>
    <message>
        <source>Сохранить PDF</source>
        <translation>Save PDF</translation>
    </message>
    <message>
        <source>PDF файл (*.pdf)</source>
        <translation>PDF file (*.pdf)</translation>
    </message>
    <message>
        <source>Сохранить XLS</source>
        <translation>Save XLS</translation>
    </message>
    <message>
        <source>XLS файл (*.xlsx)</source>
        <translation>XLS file (*.xlsx)</translation>
    </message>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Лучший круг</source>
        <translation>Best lap</translation>
    </message>
    <message>
        <source>Кол-во кругов</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Круг</source>
        <translation>Lap</translation>
    </message>
    <message>
        <source>Время круга</source>
        <translation>Lap time</translation>
    </message>
    <message>
        <source>%1, средн. - %2</source>
        <translation>%1, avg. - %2</translation>
    </message>
    <message>
        <source>%1, PIT-STOP - %2</source>
        <translation>%1, PIT-STOP - %2</translation>
    </message>
</context>
<context>
    <name>PrintRenderer</name>
    <message>
        <source>Работает на </source>
        <translation>Powered by </translation>
    </message>
</context>
<context>
    <name>PrintResultsRentalSetupDialog</name>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Количество столбцов:</source>
        <translation>Columns:</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Размер шрифта</source>
        <translation>Font size</translation>
    </message>
</context>
<context>
    <name>PrintResultsSetupDialog</name>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>ИД таблицы</source>
        <translation>Table ID</translation>
    </message>
    <message>
        <source>Шрифт:</source>
        <translation>Font:</translation>
    </message>
    <message>
        <source>Размер шрифта:</source>
        <translation>Font size:</translation>
    </message>
    <message>
        <source>Колонки</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Выше</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Ниже</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Remove for sure?</translation>
    </message>
</context>
<context>
    <name>PrintTextSetupDialog</name>
    <message>
        <source>Текст</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Размер</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Выравнивание</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>По ширине</source>
        <translation>Justified</translation>
    </message>
    <message>
        <source>Влево</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Вправо</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>По центру</source>
        <translation>Centre</translation>
    </message>
    <message>
        <source>Жирный</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>Курсив</source>
        <translation>Italic</translation>
    </message>
    <message>
        <source>Подчеркнутый</source>
        <translation>Underlined</translation>
    </message>
</context>
<context>
    <name>PrintTopTodaySetupDialog</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Размер шрифта</source>
        <translation>Font size</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>кр.</source>
        <translation>laps</translation>
    </message>
    <message>
        <source>сект.</source>
        <translation>sect.</translation>
    </message>
    <message>
        <source>Заголовок таблицы</source>
        <translation>Table caption</translation>
    </message>
    <message>
        <source>Выбор изображения</source>
        <translation>Choose a picture</translation>
    </message>
    <message>
        <source>Файлы изображений (*.png *.jpg *.bmp)</source>
        <translation>Image files (*.png *.jpg *.bmp)</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Время печати: %1</source>
        <translation>Printed: %1</translation>
    </message>
    <message>
        <source>по позиции на финише</source>
        <translation>by finishing position</translation>
    </message>
    <message>
        <source>по лучшему кругу</source>
        <translation>by best lap</translation>
    </message>
    <message>
        <source>Старт заезда: </source>
        <translation>Run start: </translation>
    </message>
    <message>
        <source>Сортировка </source>
        <translation>Sorting </translation>
    </message>
    <message>
        <source> Отстав. </source>
        <translation> Behind </translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Отстав.</source>
        <translation>Behind</translation>
    </message>
    <message>
        <source>Средн.</source>
        <translation>Avg.</translation>
    </message>
    <message>
        <source>Название заезда</source>
        <translation>Run name</translation>
    </message>
    <message>
        <source>Название гонки</source>
        <translation>Race name</translation>
    </message>
    <message>
        <source>Место</source>
        <translation>Place</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Лучший результат</source>
        <translation>Best result</translation>
    </message>
    <message>
        <source>Лучший круг</source>
        <translation>Best lap</translation>
    </message>
    <message>
        <source>Кол-во кругов</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Разн. лидер.</source>
        <translation>Gap to leader</translation>
    </message>
    <message>
        <source>кг</source>
        <translation>kg</translation>
    </message>
    <message>
        <source>Имя Фамилия</source>
        <translation>First Last</translation>
    </message>
    <message>
        <source>Лучшие результаты дня</source>
        <translation>Best results of the day</translation>
    </message>
    <message>
        <source>Лучшие результаты недели</source>
        <translation>Best results of the week</translation>
    </message>
    <message>
        <source>Лучшие результаты месяца</source>
        <translation>Best results of the month</translation>
    </message>
    <message>
        <source>Рекорд трассы</source>
        <translation>Track record</translation>
    </message>
    <message>
        <source>Очки</source>
        <translation>Points</translation>
    </message>
</context>
<context>
    <name>RentalResultsPrintElement</name>
    <message>
        <source>Место</source>
        <translation>Place</translation>
    </message>
    <message>
        <source>Имя и Фамилия</source>
        <translation>First and last name</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
</context>
<context>
    <name>ResultsColumnsModel</name>
    <message>
        <source>Заголовок</source>
        <translation>Caption</translation>
    </message>
    <message>
        <source>Данные</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>Ширина</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Выравнивание</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>Влево</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Вправо</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>По центру</source>
        <translation>Centre</translation>
    </message>
</context>
<context>
    <name>StartingGridSetupDialog</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Шрифт</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>Размер шрифта</source>
        <translation>Font size</translation>
    </message>
    <message>
        <source>Кол-во в ряду</source>
        <translation>Per row</translation>
    </message>
    <message>
        <source>Поул позиция</source>
        <translation>Pole position</translation>
    </message>
    <message>
        <source>Слева</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Справа</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>Имена пилотов</source>
        <translation>Pilot names</translation>
    </message>
</context>
<context>
    <name>PrintConstructor</name>
    <message>
        <source>Сайт в подвале листа</source>
        <translation>Web address in the footer</translation>
    </message>
    <message>
        <source>не печатается</source>
        <translation>none printed</translation>
    </message>
    <message>
        <source>PrintConstructor</source>
        <translation>Template designer</translation>
    </message>
    <message>
        <source>Добавить таблицу</source>
        <translation>Add table</translation>
    </message>
    <message>
        <source>Добавить настраиваемую таблицу</source>
        <translation>Add tuneable table</translation>
    </message>
    <message>
        <source>Пред. стр.</source>
        <translation>Prev. page</translation>
    </message>
    <message>
        <source>След. стр.</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>Добавить стр.</source>
        <translation>Add page</translation>
    </message>
    <message>
        <source>Удалить стр.</source>
        <translation>Remove page</translation>
    </message>
    <message>
        <source>Расположение листа</source>
        <translation>Page orientation</translation>
    </message>
    <message>
        <source>Вертикально</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>Горизонтально</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source>Размер листа</source>
        <translation>Page size</translation>
    </message>
    <message>
        <source>Ширина</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Высота</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>Добавить текст</source>
        <translation>Add text</translation>
    </message>
    <message>
        <source>Добавить рисунок</source>
        <translation>Add picture</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Таблица результатов</source>
        <translation>Results table</translation>
    </message>
    <message>
        <source>Вариант 1 (прокат)</source>
        <translation>Variant 1 (rental)</translation>
    </message>
    <message>
        <source>Вариант 2 (спорт)</source>
        <translation>Variant 2 (sport)</translation>
    </message>
    <message>
        <source>Покруговка</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Рекорды (топ дня)</source>
        <translation>Records (top of the day)</translation>
    </message>
    <message>
        <source>Рекорды (топ недели)</source>
        <translation>Records (top of the week)</translation>
    </message>
    <message>
        <source>Рекорды (топ месяца)</source>
        <translation>Records (top of the month)</translation>
    </message>
    <message>
        <source>Геометрия</source>
        <translation>Geometry</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Шаблон по умолчанию</source>
        <translation>Default template</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Remove for sure?</translation>
    </message>
    <message>
        <source>Название шаблона</source>
        <translation>Template name</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Название шаблона не может содержать "/" и "\".</source>
        <translation>A template name cannot contain "/" or "\".</translation>
    </message>
    <message>
        <source>Уже есть шаблон с таким названием.
Перезаписать?</source>
        <translation>A template with this name exists.
Overwrite?</translation>
    </message>
    <message>
        <source>Сохранить изменения в шаблоне?</source>
        <translation>Save the changes of the template?</translation>
    </message>
</context>
<context>
    <name>GuiSettingsDialog</name>
    <message>
        <source>Размер шрифта</source>
        <translation>Font size</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Русский</source>
        <translation>Russian</translation>
    </message>
    <message>
        <source>Английский</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Изменения вступят в силу
после перезапуска программы</source>
        <translation>The change takes effect
after a restart</translation>
    </message>
</context>
<context>
    <name>IntervalsReportModel</name>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Пилот</source>
        <translation>Driver</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Круг
начала</source>
        <translation>Start
lap</translation>
    </message>
    <message>
        <source>Круг
окончания</source>
        <translation>End
lap</translation>
    </message>
    <message>
        <source>Время
начала</source>
        <translation>Start
time</translation>
    </message>
    <message>
        <source>Время
окончания</source>
        <translation>End
time</translation>
    </message>
    <message>
        <source>Интервал</source>
        <translation>Interval</translation>
    </message>
</context>
<context>
    <name>LapvaneMainGUIPlugin</name>
    <message>
        <source>Интерфейс</source>
        <translation>Interface</translation>
    </message>
</context>
<context>
    <name>MainGui::RaceRunResultsModel</name>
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
        <source>Кол-во
кругов</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Время
сессии</source>
        <translation>Session
time</translation>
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
        <source>Последний
Круг</source>
        <translation>Last
lap</translation>
    </message>
    <message>
        <source>Текущий
Круг</source>
        <translation>Current
lap</translation>
    </message>
    <message>
        <source>Пит стопы</source>
        <translation>Pit stops</translation>
    </message>
    <message>
        <source>Пит
стопы</source>
        <translation>Pit
stops</translation>
    </message>
    <message>
        <source>Очки</source>
        <translation>Points</translation>
    </message>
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
    <name>MainGui::RunLogModel</name>
    <message>
        <source>Поз.</source>
        <translation>Pos.</translation>
    </message>
    <message>
        <source>№</source>
        <translation>No.</translation>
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
    <name>MainGui::TopTodayResultsModel</name>
    <message>
        <source>№</source>
        <translation>No.</translation>
    </message>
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
    <name>MainWindow</name>
    <message>
        <source>Во время гонки заезды должны
стартовать из панели управления гонкой!</source>
        <translation>During a race, runs must be
started from the race control panel!</translation>
    </message>
    <message>
        <source>Печать не выполнена:
%1</source>
        <translation>Nothing was printed:
%1</translation>
    </message>
    <message>
        <source>Управление заездом</source>
        <translation>Run control</translation>
    </message>
    <message>
        <source>Прогрев
F4</source>
        <translation>Warm-up
F4</translation>
    </message>
    <message>
        <source>Старт
F5</source>
        <translation>Start
F5</translation>
    </message>
    <message>
        <source>Финиш
F6</source>
        <translation>Finish
F6</translation>
    </message>
    <message>
        <source>Закрыть
Ctrl+B</source>
        <translation>Close
Ctrl+B</translation>
    </message>
    <message>
        <source>Ждать первого прохода</source>
        <translation>Wait for first passing</translation>
    </message>
    <message>
        <source>Автофиниш</source>
        <translation>Auto finish</translation>
    </message>
    <message>
        <source>Без светофора</source>
        <translation>No start light</translation>
    </message>
    <message>
        <source>Старт с места</source>
        <translation>Standing start</translation>
    </message>
    <message>
        <source>Старт с хода</source>
        <translation>Rolling start</translation>
    </message>
    <message>
        <source>Время заезда</source>
        <translation>Run time</translation>
    </message>
    <message>
        <source>Кол-во кругов</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Применить
к текущему</source>
        <translation>Apply to
current</translation>
    </message>
    <message>
        <source>Конфигурация трассы</source>
        <translation>Track configuration</translation>
    </message>
    <message>
        <source>Журнал заезда</source>
        <translation>Run log</translation>
    </message>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Комментарии</source>
        <translation>Comments</translation>
    </message>
    <message>
        <source>Питлейн</source>
        <translation>Pit lane</translation>
    </message>
    <message>
        <source>Смены</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>Интервалы</source>
        <translation>Intervals</translation>
    </message>
    <message>
        <source>Сессии за гонку</source>
        <translation>Sessions of the race</translation>
    </message>
    <message>
        <source>Яркость табло</source>
        <translation>Scoreboard brightness</translation>
    </message>
    <message>
        <source>Обновить
табло</source>
        <translation>Refresh
scoreboard</translation>
    </message>
    <message>
        <source>Сбросить
табло</source>
        <translation>Clear
scoreboard</translation>
    </message>
    <message>
        <source>Старт
видео</source>
        <translation>Start
video</translation>
    </message>
    <message>
        <source>Яркость светофора</source>
        <translation>Start light brightness</translation>
    </message>
    <message>
        <source>Выкл.
Светофор</source>
        <translation>Start light
off</translation>
    </message>
    <message>
        <source>По лучшему кругу</source>
        <translation>By best lap</translation>
    </message>
    <message>
        <source>По позиции на финише</source>
        <translation>By finish position</translation>
    </message>
    <message>
        <source>Печать
F8</source>
        <translation>Print
F8</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>2х стор.</source>
        <translation>Duplex</translation>
    </message>
    <message>
        <source>Архив заездов</source>
        <translation>Runs archive</translation>
    </message>
    <message>
        <source>от</source>
        <translation>from</translation>
    </message>
    <message>
        <source>до</source>
        <translation>to</translation>
    </message>
    <message>
        <source>Загрузить</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>Сброс</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Подробности</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Администрирование</source>
        <translation>Administration</translation>
    </message>
    <message>
        <source>Гонка</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Вид</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Рекорды</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>Подготовка заезда</source>
        <translation>Run preparation</translation>
    </message>
    <message>
        <source>Сброс списка
при старте заезда</source>
        <translation>Clear list
at run start</translation>
    </message>
    <message>
        <source>Очистить
список</source>
        <translation>Clear
list</translation>
    </message>
    <message>
        <source>Название заезда</source>
        <translation>Run name</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Результаты заезда</source>
        <translation>Run results</translation>
    </message>
    <message>
        <source>Билет</source>
        <translation>Ticket</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Статистика</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>Гараж</source>
        <translation>Garage</translation>
    </message>
    <message>
        <source>Новая</source>
        <translation>New</translation>
    </message>
    <message>
        <source>Лучшие результаты дня</source>
        <translation>Best results of the day</translation>
    </message>
    <message>
        <source>Прогрев</source>
        <translation>Warm-up</translation>
    </message>
    <message>
        <source>Зеленый</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Желтый</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Красный</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Финиш</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Восстановить</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>Исключить из результатов</source>
        <translation>Exclude from results</translation>
    </message>
    <message>
        <source>Включить в результаты</source>
        <translation>Include in results</translation>
    </message>
    <message>
        <source>Фильтр по участнику</source>
        <translation>Filter by competitor</translation>
    </message>
    <message>
        <source>Сбросить фильтр</source>
        <translation>Clear filter</translation>
    </message>
    <message>
        <source>Починить заезд</source>
        <translation>Repair run</translation>
    </message>
    <message>
        <source>Добавить комментарий</source>
        <translation>Add comment</translation>
    </message>
    <message>
        <source>Замена машины</source>
        <translation>Replace kart</translation>
    </message>
    <message>
        <source>Pit - In</source>
        <translation>Pit - In</translation>
    </message>
    <message>
        <source>Pit - Out</source>
        <translation>Pit - Out</translation>
    </message>
    <message>
        <source>Удалить из результатов</source>
        <translation>Remove from results</translation>
    </message>
    <message>
        <source>! Неисправность</source>
        <translation>! Malfunction</translation>
    </message>
    <message>
        <source>Следующая смена</source>
        <translation>Next change</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Замена пилота</source>
        <translation>Change driver</translation>
    </message>
    <message>
        <source>Декодер: отключен</source>
        <translation>Decoder: disconnected</translation>
    </message>
    <message>
        <source>Вставить флаг</source>
        <translation>Insert flag</translation>
    </message>
    <message>
        <source>Текущий заезд не завершен.
Что с ним сделать?</source>
        <translation>The current run is not finished.
What should be done with it?</translation>
    </message>
    <message>
        <source> Завершить и 
 сохранить в базе данных </source>
        <translation> Finish and 
 save to the database </translation>
    </message>
    <message>
        <source> Продолжить заезд 
 после запуска программы </source>
        <translation> Continue the run 
 after the next start </translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Стоп
видео</source>
        <translation>Stop
video</translation>
    </message>
    <message>
        <source>Журнал заезда - </source>
        <translation>Run log - </translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Печать временно недоступна</source>
        <translation>Printing is temporarily unavailable</translation>
    </message>
    <message>
        <source>Декодер: №%1, FW:%2, часы: %3</source>
        <translation>Decoder: #%1, FW:%2, clock: %3</translation>
    </message>
    <message>
        <source>Декодер отключен</source>
        <translation>Decoder disconnected</translation>
    </message>
    <message>
        <source>Обрыв петли</source>
        <translation>Loop break</translation>
    </message>
    <message>
        <source>Ретранслятор %1:%2</source>
        <translation>Repeater %1:%2</translation>
    </message>
    <message>
        <source>Табло: </source>
        <translation>Scoreboard: </translation>
    </message>
    <message>
        <source>SMS-Timing: ok</source>
        <translation>SMS-Timing: ok</translation>
    </message>
    <message>
        <source>SMS-Timing: отключен</source>
        <translation>SMS-Timing: disconnected</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Онлайн</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Загружены обновления:

</source>
        <translation>Updates downloaded:

</translation>
    </message>
    <message>
        <source>
Обновления будут установлены после перезапуска программы</source>
        <translation>
The updates will be installed after a restart</translation>
    </message>
    <message>
        <source>Пароль администратора</source>
        <translation>Administrator password</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Неверное имя пользователя или пароль</source>
        <translation>Wrong user name or password</translation>
    </message>
    <message>
        <source>База данных занята другой программой: пароль не проверен. Повторите вход позже.</source>
        <translation>The database is held by another program: the password was not checked. Log in again later.</translation>
    </message>
    <message>
        <source>Пароль не проверен: база данных не прочитана (%1).</source>
        <translation>The password was not checked: the database could not be read (%1).</translation>
    </message>
    <message>
        <source>Интерфейс</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>Ввод</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Время круга</source>
        <translation>Lap time</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Delete for sure?</translation>
    </message>
    <message>
        <source>Файл %1 повреждён; его копия сохранена как
%2</source>
        <translation>The file %1 is damaged; a copy of it was kept as
%2</translation>
    </message>
    <message>
        <source>
Не прочитано строк: %1</source>
        <translation>
Lines not read: %1</translation>
    </message>
    <message>
        <source>Последняя запись в файл %1 была прервана сбоем и не была завершена; она не была подтверждена.</source>
        <translation>The last write to the file %1 was cut short by a crash and never finished; it was never confirmed.</translation>
    </message>
    <message>
        <source>
Копию файла сохранить не удалось:
%1</source>
        <translation>
No copy of the file could be kept:
%1</translation>
    </message>
    <message>
        <source>
Копия файла сохранена как
%1</source>
        <translation>
A copy of the file was kept as
%1</translation>
    </message>
    <message>
        <source>
Обнаружено при прошлом запуске программы, который завершился, не успев сообщить об этом.</source>
        <translation>
Found at the last start of the program, which ended before it could say so.</translation>
    </message>
</context>
<context>
    <name>PilotsChangesModel</name>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Смена</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Пилоты</source>
        <translation>Drivers</translation>
    </message>
    <message>
        <source>Длительность</source>
        <translation>Duration</translation>
    </message>
</context>
<context>
    <name>PilotsTotalSessionsModel</name>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Пилот</source>
        <translation>Driver</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Кол-во
сессий</source>
        <translation>Sessions</translation>
    </message>
    <message>
        <source>Общее
время</source>
        <translation>Total
time</translation>
    </message>
    <message>
        <source>Разница
в команде</source>
        <translation>Behind
in team</translation>
    </message>
</context>
<context>
    <name>PitlaneModel</name>
    <message>
        <source>Номер</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Пилот</source>
        <translation>Driver</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
</context>
<context>
    <name>QResultsTreeView</name>
    <message>
        <source>Позиция</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Пит стопы</source>
        <translation>Pit stops</translation>
    </message>
    <message>
        <source>Очки</source>
        <translation>Points</translation>
    </message>
</context>
<context>
    <name>RunArchiveTableModel</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>Название
заезда</source>
        <translation>Run
name</translation>
    </message>
    <message>
        <source>Начало
заезда</source>
        <translation>Run
start</translation>
    </message>
    <message>
        <source>Длительность
заезда</source>
        <translation>Run
duration</translation>
    </message>
    <message>
        <source>Количество
участников</source>
        <translation>Number of
competitors</translation>
    </message>
    <message>
        <source>Лучший
результат</source>
        <translation>Best
result</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>LapvaneStatsPlugin</name>
    <message>
        <source>Статистика заездов</source>
        <translation>Run statistics</translation>
    </message>
    <message>
        <source>Статистика</source>
        <translation>Statistics</translation>
    </message>
</context>
<context>
    <name>CarsStatsModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Кол-во
заездов</source>
        <translation>Runs
count</translation>
    </message>
    <message>
        <source>Общее
время</source>
        <translation>Total
time</translation>
    </message>
    <message>
        <source>Кол-во
кругов</source>
        <translation>Laps
count</translation>
    </message>
</context>
<context>
    <name>StatsForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Параметры загрузки</source>
        <translation>Load parameters</translation>
    </message>
    <message>
        <source>Начало периода</source>
        <translation>Period begin</translation>
    </message>
    <message>
        <source>Конец периода</source>
        <translation>Period end</translation>
    </message>
    <message>
        <source>Загрузить</source>
        <translation>Load</translation>
    </message>
    <message>
        <source>Сегодня</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>Неделя</source>
        <translation>Week</translation>
    </message>
    <message>
        <source>Месяц</source>
        <translation>Month</translation>
    </message>
    <message>
        <source>Год</source>
        <translation>Year</translation>
    </message>
    <message>
        <source>Пред.
период</source>
        <translation>Prev.
period</translation>
    </message>
    <message>
        <source>След.
период</source>
        <translation>Next
period</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Сохранить
XLS</source>
        <translation>Save
XLS</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Техника</source>
        <translation>Karts</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Машины</source>
        <translation>Karts</translation>
    </message>
    <message>
        <source>Касса</source>
        <translation>Cash desk</translation>
    </message>
    <message>
        <source>Группировка</source>
        <translation>Grouping</translation>
    </message>
    <message>
        <source>Услуга</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Способ оплаты</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>Тип цены</source>
        <translation>Price type</translation>
    </message>
    <message>
        <source>Скидка</source>
        <translation>Discount</translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>Подробно</source>
        <translation>In detail</translation>
    </message>
    <message>
        <source>Рекорды</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>Количество строк</source>
        <translation>Number of lines</translation>
    </message>
    <message>
        <source>Группировать по имени</source>
        <translation>Group by name</translation>
    </message>
    <message>
        <source>День</source>
        <translation>Day</translation>
    </message>
    <message>
        <source>Вид услуги</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Кассир</source>
        <translation>Cashier</translation>
    </message>
    <message>
        <source>Всего за период</source>
        <translation>Total for the period</translation>
    </message>
    <message>
        <source>Сохранить XLS</source>
        <translation>Save XLS</translation>
    </message>
    <message>
        <source>XLS файл (*.xlsx)</source>
        <translation>XLS file (*.xlsx)</translation>
    </message>
    <message>
        <source>Период</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Кол-во
заездов</source>
        <translation>Runs
count</translation>
    </message>
    <message>
        <source>Общее
время</source>
        <translation>Total
time</translation>
    </message>
    <message>
        <source>Кол-во
кругов</source>
        <translation>Laps
count</translation>
    </message>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Клиент</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Сумма</source>
        <translation>Sum</translation>
    </message>
    <message>
        <source>Кол-во билетов</source>
        <translation>Tickets count</translation>
    </message>
    <message>
        <source>Статус</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Не оплачен</source>
        <translation>Not paid</translation>
    </message>
    <message>
        <source>Заезды</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Круги</source>
        <translation>Laps</translation>
    </message>
    <message>
        <source>Статистика по машинам</source>
        <translation>Karts statistics</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл %1: %2</source>
        <translation>Could not save the file %1: %2</translation>
    </message>
</context>
<context>
    <name>MoneyStatsModel</name>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Способ оплаты</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>Клиент</source>
        <translation>Client</translation>
    </message>
    <message>
        <source>Вид услуги</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Сумма</source>
        <translation>Sum</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>Скидка</source>
        <translation>Discount</translation>
    </message>
    <message>
        <source>Кассир</source>
        <translation>Cashier</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
</context>
<context>
    <name>TopResultsModel</name>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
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
<context>
    <name>LapvaneRacePlugin</name>
    <message>
        <source>Race Manager plugin</source>
        <translation>Race Manager plugin</translation>
    </message>
    <message>
        <source>Управление гонкой</source>
        <translation>Race management</translation>
    </message>
</context>
<context>
    <name>RaceArchiveModel</name>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>LoadRaceDialog</name>
    <message>
        <source>Загрузка гонки</source>
        <translation>Load race</translation>
    </message>
    <message>
        <source>Выбрать гонку для загрузки</source>
        <translation>Choose a race to load</translation>
    </message>
    <message>
        <source>Удалить гонку</source>
        <translation>Delete race</translation>
    </message>
    <message>
        <source>Удаление</source>
        <translation>Deletion</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Delete for sure?</translation>
    </message>
</context>
<context>
    <name>RaceManagerForm</name>
    <message>
        <source>Управление гонкой</source>
        <translation>Race management</translation>
    </message>
    <message>
        <source>Название</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Дата проведения</source>
        <translation>Race date</translation>
    </message>
    <message>
        <source>Скрыть из списка на сайте</source>
        <translation>Hide from the list on the site</translation>
    </message>
    <message>
        <source>Регистрация онлайн до</source>
        <translation>Online registration until</translation>
    </message>
    <message>
        <source>Командная регистрация</source>
        <translation>Team registration</translation>
    </message>
    <message>
        <source>Скрыть список участников на сайте</source>
        <translation>Hide the racers list on the site</translation>
    </message>
    <message>
        <source>Лимит участников</source>
        <translation>Racers limit</translation>
    </message>
    <message>
        <source>Пит
менеджер</source>
        <translation>Pit
manager</translation>
    </message>
    <message>
        <source>Регламент</source>
        <translation>Regulations</translation>
    </message>
    <message>
        <source>Доп.
параметры</source>
        <translation>More
parameters</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Пилоты</source>
        <translation>Racers</translation>
    </message>
    <message>
        <source>Группы</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>Команды</source>
        <translation>Teams</translation>
    </message>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Схема начисления очков</source>
        <translation>Points scheme</translation>
    </message>
    <message>
        <source>Квалификация 
по сумме попыток</source>
        <translation>Qualifying 
by sum of attempts</translation>
    </message>
    <message>
        <source>Разбить
по группам</source>
        <translation>Split
by groups</translation>
    </message>
    <message>
        <source>Очки за
гонку</source>
        <translation>Race
points</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Рассадка</source>
        <translation>Seating</translation>
    </message>
    <message>
        <source>Результаты заезда</source>
        <translation>Run results</translation>
    </message>
    <message>
        <source>Копий</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>Очки
за заезд</source>
        <translation>Run
points</translation>
    </message>
    <message>
        <source>Сбросить
очки</source>
        <translation>Reset
points</translation>
    </message>
    <message>
        <source>Комментарии</source>
        <translation>Comments</translation>
    </message>
    <message>
        <source>Добавить пилота</source>
        <translation>Add racer</translation>
    </message>
    <message>
        <source>Удалить пилотов</source>
        <translation>Delete racers</translation>
    </message>
    <message>
        <source>Добавить команду</source>
        <translation>Add team</translation>
    </message>
    <message>
        <source>Удалить команды</source>
        <translation>Delete teams</translation>
    </message>
    <message>
        <source>Добавить заезд</source>
        <translation>Add run</translation>
    </message>
    <message>
        <source>Удалить заезд</source>
        <translation>Delete run</translation>
    </message>
    <message>
        <source>Добавить комментарий</source>
        <translation>Add comment</translation>
    </message>
    <message>
        <source>Удалить комментарий</source>
        <translation>Delete comment</translation>
    </message>
    <message>
        <source>Удалить из заезда</source>
        <translation>Remove from run</translation>
    </message>
    <message>
        <source>Очистить рассадку</source>
        <translation>Clear seating</translation>
    </message>
    <message>
        <source>Вставить список пилотов</source>
        <translation>Paste racers list</translation>
    </message>
    <message>
        <source>Вставить список команд</source>
        <translation>Paste teams list</translation>
    </message>
    <message>
        <source>Освободить место</source>
        <translation>Free seat</translation>
    </message>
    <message>
        <source>Удалить пустые места</source>
        <translation>Remove empty seats</translation>
    </message>
    <message>
        <source>Заменить рассадку</source>
        <translation>Replace seating</translation>
    </message>
    <message>
        <source>Объединить рассадку</source>
        <translation>Combine seating</translation>
    </message>
    <message>
        <source>Добавить группу</source>
        <translation>Add group</translation>
    </message>
    <message>
        <source>Удалить группу</source>
        <translation>Delete group</translation>
    </message>
    <message>
        <source>Начислить очки за заезд</source>
        <translation>Assign run points</translation>
    </message>
    <message>
        <source>Сбросить очки за заезд</source>
        <translation>Reset run points</translation>
    </message>
    <message>
        <source>Сбросить очки всех заездов</source>
        <translation>Reset points of all runs</translation>
    </message>
    <message>
        <source>Начислить очки всех заездов</source>
        <translation>Assign points of all runs</translation>
    </message>
    <message>
        <source>Начислить очки за гонку</source>
        <translation>Assign race points</translation>
    </message>
    <message>
        <source>Дисквалифицировать</source>
        <translation>Disqualify</translation>
    </message>
    <message>
        <source>Отменить дисквалификацию</source>
        <translation>Cancel disqualification</translation>
    </message>
    <message>
        <source>Сбросить очки за гонку</source>
        <translation>Reset race points</translation>
    </message>
    <message>
        <source>Добавить из базы</source>
        <translation>Add from database</translation>
    </message>
    <message>
        <source>Распределить по заездам</source>
        <translation>Distribute to runs</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Team</translation>
    </message>
    <message>
        <source>Группа</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Предупреждение</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Заезд не закрыт.
Закройте все заезды перед завершением</source>
        <translation>A run is not closed.
Close every run before finishing</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Печать временно недоступна</source>
        <translation>Printing is temporarily unavailable</translation>
    </message>
    <message>
        <source>Ссылка</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open file</translation>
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
        <source>Удаление</source>
        <translation>Deletion</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Лимит количества участников&lt;/p&gt;&lt;p&gt;Участники, зарегистрировавшиеся после достижения лимита&lt;/p&gt;&lt;p&gt;попадают в лист ожидания&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Limit of participants&lt;/p&gt;&lt;p&gt;Participants who register after the limit is reached&lt;/p&gt;&lt;p&gt;go to the waiting list&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Параметры гонки</source>
        <translation>Race parameters</translation>
    </message>
    <message>
        <source>Загрузить
регламент</source>
        <translation>Upload
regulations</translation>
    </message>
    <message>
        <source> Доп.
параметры </source>
        <translation> More
parameters </translation>
    </message>
    <message>
        <source>Участники</source>
        <translation>Participants</translation>
    </message>
    <message>
        <source>Заезды</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>Детали заезда</source>
        <translation>Run details</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>Добавить участника</source>
        <translation>Add participant</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Освободить все места</source>
        <translation>Free all seats</translation>
    </message>
    <message>
        <source>Вставить список из буфера</source>
        <translation>Paste list from clipboard</translation>
    </message>
    <message>
        <source>Удалить пустые</source>
        <translation>Remove empty</translation>
    </message>
    <message>
        <source>Заменить расстановку</source>
        <translation>Replace seating</translation>
    </message>
    <message>
        <source>Скомбинировать расстановку</source>
        <translation>Combine seating</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Начислить очки</source>
        <translation>Assign points</translation>
    </message>
    <message>
        <source>Сбросить очки</source>
        <translation>Reset points</translation>
    </message>
    <message>
        <source>Сбросить все очки</source>
        <translation>Reset all points</translation>
    </message>
    <message>
        <source>Начислить все очки</source>
        <translation>Assign all points</translation>
    </message>
    <message>
        <source>Очки за гонку</source>
        <translation>Race points</translation>
    </message>
    <message>
        <source>Дисквалификация</source>
        <translation>Disqualification</translation>
    </message>
    <message>
        <source>Участники заезда</source>
        <translation>Run participants</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Номер
НРСК</source>
        <translation>NRSK
number</translation>
    </message>
    <message>
        <source>Номер
SWS</source>
        <translation>SWS
number</translation>
    </message>
    <message>
        <source>Результат квал.</source>
        <translation>Qual. result</translation>
    </message>
    <message>
        <source>Лучший круг</source>
        <translation>Best lap</translation>
    </message>
    <message>
        <source>Сумма очков</source>
        <translation>Points total</translation>
    </message>
    <message>
        <source>Итог</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Дисквал.</source>
        <translation>Disq.</translation>
    </message>
    <message>
        <source>Сортировка: </source>
        <translation>Sorting: </translation>
    </message>
    <message>
        <source>Список пилотов</source>
        <translation>Drivers list</translation>
    </message>
    <message>
        <source>Кол-во участников</source>
        <translation>Number of competitors</translation>
    </message>
    <message>
        <source>Обнаружены конфликты: 
</source>
        <translation>Conflicts found: 
</translation>
    </message>
    <message>
        <source>Недостаточно заездов для этого количества групп!</source>
        <translation>Not enough runs for this number of groups!</translation>
    </message>
    <message>
        <source>Недостаточно свободных мест в заездах!</source>
        <translation>Not enough free seats in the runs!</translation>
    </message>
    <message>
        <source>Точно заменить пилота?</source>
        <translation>Replace the driver for sure?</translation>
    </message>
</context>
<context>
    <name>AddRacerForm</name>
    <message>
        <source>Запись на заезд</source>
        <translation>Registration for runs</translation>
    </message>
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
        <source>Несовершеннолетние
участники</source>
        <translation>Minor
participants</translation>
    </message>
    <message>
        <source>Печать бланка</source>
        <translation>Print form</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Remove for sure?</translation>
    </message>
</context>
<context>
    <name>SimpleSaleDialog</name>
    <message>
        <source>Продажа</source>
        <translation>Sale</translation>
    </message>
    <message>
        <source>Услуга/товар</source>
        <translation>Service/goods</translation>
    </message>
    <message>
        <source>Стоимость</source>
        <translation>Price</translation>
    </message>
    <message>
        <source>Количество</source>
        <translation>Quantity</translation>
    </message>
    <message>
        <source>Способ оплаты</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>Скидка</source>
        <translation>Discount</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Сумма</source>
        <translation>Sum</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>RefundDialog</name>
    <message>
        <source>Возврат оплаты</source>
        <translation>Refund</translation>
    </message>
    <message>
        <source>Клиент:</source>
        <translation>Customer:</translation>
    </message>
    <message>
        <source>Сумма возврата:</source>
        <translation>Refund sum:</translation>
    </message>
    <message>
        <source>Кол-во билетов</source>
        <translation>Tickets</translation>
    </message>
    <message>
        <source>Способ оплаты</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>Комментарий/причина возврата</source>
        <translation>Comment/reason for the refund</translation>
    </message>
</context>
<context>
    <name>SelectMultiSeatVariantDialog</name>
    <message>
        <source>Размещение в заездах</source>
        <translation>Seating in runs</translation>
    </message>
    <message>
        <source>В заезды подряд</source>
        <translation>Into consecutive runs</translation>
    </message>
    <message>
        <source>В заезды через один</source>
        <translation>Into every other run</translation>
    </message>
</context>
<context>
    <name>ScanNFCTagDialog</name>
    <message>
        <source>NFC-метка</source>
        <translation>NFC tag</translation>
    </message>
    <message>
        <source>Приложите карту к считывателю</source>
        <translation>Hold the card to the reader</translation>
    </message>
</context>
<context>
    <name>QRPainterWidget</name>
    <message>
        <source>Посадочный талон</source>
        <translation>Boarding ticket</translation>
    </message>
</context>
<context>
    <name>TestQRDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>AddRacerFromDbDialog</name>
    <message>
        <source>Поиск клиента</source>
        <translation>Find a client</translation>
    </message>
    <message>
        <source>Телефон/Имя</source>
        <translation>Phone/Name</translation>
    </message>
    <message>
        <source>Результат поиска</source>
        <translation>Search result</translation>
    </message>
    <message>
        <source>Онлайн-сервис не настроен: поиск клиентов недоступен.</source>
        <translation>The online service is not set up: clients cannot be looked up.</translation>
    </message>
</context>
<context>
    <name>RacersFromDbModel</name>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>RunPreparationTableModel</name>
    <message>
        <source>№</source>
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
</context>
<context>
    <name>ReplaceCarsListModel</name>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Вход в систему</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Имя пользователя</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
</context>
<context>
    <name>SelectTrackDialog</name>
    <message>
        <source>Выбор трассы</source>
        <translation>Track selection</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Укажите трассу, для которой требуется API ключ.&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#ff070b;&quot;&gt;Будьте внимательны, в случае ошибки, ключ перестанет быть валидным!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Choose the track that needs the API key.&lt;/p&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#ff070b;&quot;&gt;Be careful: after a mistake the key will no longer be valid!&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>ServicePersonalModel</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>ФИО</source>
        <translation>Full name</translation>
    </message>
    <message>
        <source>Должность</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Код доступа</source>
        <translation>Access code</translation>
    </message>
</context>
<context>
    <name>StartingGridForm</name>
    <message>
        <source>Стартовая ведомость</source>
        <translation>Starting grid</translation>
    </message>
    <message>
        <source>Исходные заезды</source>
        <translation>Source runs</translation>
    </message>
    <message>
        <source>Тип заезда</source>
        <translation>Run type</translation>
    </message>
    <message>
        <source>Все</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Тренировка</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>Квалификация</source>
        <translation>Qualifying</translation>
    </message>
    <message>
        <source>Гонка</source>
        <translation>Race</translation>
    </message>
    <message>
        <source>Выбрать все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Выделить все строки</source>
        <translation>Select all rows</translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Снять выделение</source>
        <translation>Clear selection</translation>
    </message>
    <message>
        <source>Результаты</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>Использовать результат</source>
        <translation>Use result</translation>
    </message>
    <message>
        <source>Лучший круг</source>
        <translation>Best lap</translation>
    </message>
    <message>
        <source>Сумма очков</source>
        <translation>Points total</translation>
    </message>
    <message>
        <source>Максимум очков</source>
        <translation>Maximum points</translation>
    </message>
    <message>
        <source>Список регистрации</source>
        <translation>Registration list</translation>
    </message>
    <message>
        <source>Позиция на финише</source>
        <translation>Finishing position</translation>
    </message>
    <message>
        <source>По группам</source>
        <translation>By groups</translation>
    </message>
    <message>
        <source>Чередовать результаты</source>
        <translation>Alternate results</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>Добавить в стартовый список</source>
        <translation>Add to the starting list</translation>
    </message>
    <message>
        <source>Машины в заезде</source>
        <translation>Karts in the run</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Убрать из стартового списка</source>
        <translation>Remove from the starting list</translation>
    </message>
    <message>
        <source>Выше</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Передвинуть вверх</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Ниже</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>Передвинуть вниз</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Печать</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Выбрать по схеме...</source>
        <translation>Select by scheme...</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Освободить карт</source>
        <translation>Free the kart</translation>
    </message>
    <message>
        <source>Реверс</source>
        <translation>Reverse</translation>
    </message>
    <message>
        <source>Вставить пустые места...</source>
        <translation>Insert empty places...</translation>
    </message>
    <message>
        <source>Жеребьевка картов</source>
        <translation>Kart draw</translation>
    </message>
    <message>
        <source>Освободить место</source>
        <translation>Free the place</translation>
    </message>
    <message>
        <source>Выбрать машины</source>
        <translation>Choose karts</translation>
    </message>
    <message>
        <source>Пилот</source>
        <translation>Driver</translation>
    </message>
    <message>
        <source>Стартовая ведомость для </source>
        <translation>Starting grid for </translation>
    </message>
    <message>
        <source>Ввод параметра</source>
        <translation>Enter a value</translation>
    </message>
    <message>
        <source>Кол-во</source>
        <translation>Count</translation>
    </message>
</context>
<context>
    <name>RaceAdditionalParamsDialog</name>
    <message>
        <source>Дополнительные параметры</source>
        <translation>Additional parameters</translation>
    </message>
    <message>
        <source>Импорт схемы гонки</source>
        <translation>Import race setup</translation>
    </message>
    <message>
        <source>Участники</source>
        <translation>Racers</translation>
    </message>
    <message>
        <source>Группы</source>
        <translation>Groups</translation>
    </message>
    <message>
        <source>Заезды</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>Регламент</source>
        <translation>Regulations</translation>
    </message>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Схемы начисления очков</source>
        <translation>Points schemes</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Тест</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Параметры хронометража</source>
        <translation>Timing parameters</translation>
    </message>
    <message>
        <source>Считать проезд Pit-In как +1 круг</source>
        <translation>Count a Pit-In passing as +1 lap</translation>
    </message>
    <message>
        <source>Считать проезд Pit-Out как +1 круг</source>
        <translation>Count a Pit-Out passing as +1 lap</translation>
    </message>
    <message>
        <source>Параметры и лимиты длинной гонки</source>
        <translation>Endurance race parameters and limits</translation>
    </message>
    <message>
        <source>Минимальное время пит-стопа, c</source>
        <translation>Minimal pit stop time, s</translation>
    </message>
    <message>
        <source>Минимальное количество пит-стопов</source>
        <translation>Minimal number of pit stops</translation>
    </message>
    <message>
        <source>Минимальное время сессии, мин</source>
        <translation>Minimal session time, min</translation>
    </message>
    <message>
        <source>Максимальное количество пит-стопов</source>
        <translation>Maximal number of pit stops</translation>
    </message>
    <message>
        <source>Максимальное время сессии, мин</source>
        <translation>Maximal session time, min</translation>
    </message>
    <message>
        <source>Минимальное общее время, мин</source>
        <translation>Minimal total time, min</translation>
    </message>
    <message>
        <source>Минимальное количество сессий</source>
        <translation>Minimal number of sessions</translation>
    </message>
    <message>
        <source>Максимальное общее время, мин</source>
        <translation>Maximal total time, min</translation>
    </message>
    <message>
        <source>Максимальное количество сессий</source>
        <translation>Maximal number of sessions</translation>
    </message>
    <message>
        <source>Максимальная разница по общему времени, мин</source>
        <translation>Maximal total time difference, min</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не отмечено ни одного параметра импорта</source>
        <translation>Nothing is chosen for import</translation>
    </message>
    <message>
        <source>Не выбрана исходная гонка</source>
        <translation>No source race is chosen</translation>
    </message>
    <message>
        <source>Подтверждение</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>При импорте данных, существующие будут перезаписаны, продолжить?</source>
        <translation>Importing overwrites the existing data. Continue?</translation>
    </message>
    <message>
        <source>Точно удалить?</source>
        <translation>Really remove?</translation>
    </message>
    <message>
        <source>Ввод параметров</source>
        <translation>Enter parameters</translation>
    </message>
    <message>
        <source>Кол-во участников</source>
        <translation>Number of racers</translation>
    </message>
</context>
<context>
    <name>PrintEngine</name>
    <message>
        <source>Нет чекового принтера (с «POS» в имени) для шаблона «%1»</source>
        <translation>No receipt printer (one with "POS" in its name) for the template "%1"</translation>
    </message>
    <message>
        <source>Принтер не настроен: печать некуда отправить</source>
        <translation>No printer is set up: there is nowhere to print</translation>
    </message>
    <message>
        <source>PDF не записан: нет папки для файла «%1»</source>
        <translation>PDF not written: there is no folder for the file "%1"</translation>
    </message>
    <message>
        <source>PDF не записан: файл «%1» не открылся для записи</source>
        <translation>PDF not written: the file "%1" could not be opened for writing</translation>
    </message>
    <message>
        <source>Принтер «%1» не найден</source>
        <translation>The printer "%1" was not found</translation>
    </message>
    <message>
        <source>Принтер «%1» остановлен и не принимает печать</source>
        <translation>The printer "%1" is stopped and takes no print</translation>
    </message>
    <message>
        <source>Принтер «%1» не принимает задания</source>
        <translation>The printer "%1" does not accept jobs</translation>
    </message>
    <message>
        <source>Принтер «%1» не принял задание</source>
        <translation>The printer "%1" did not accept the job</translation>
    </message>
    <message>
        <source>PDF «%1» записан не до конца</source>
        <translation>The PDF "%1" was not written completely</translation>
    </message>
    <message>
        <source>Печать на принтере «%1» не завершилась</source>
        <translation>Printing on "%1" did not finish</translation>
    </message>
</context>
<context>
    <name>KidsListModel</name>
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
</context>
</TS>
