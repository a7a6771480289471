<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>DatabaseText</name>
    <message>
        <source>电能档案未更新：%1</source>
        <translation>energy archive not updated: %1</translation>
    </message>
    <message>
        <source>电能档案恢复更新：%1</source>
        <translation>energy archive updated again: %1</translation>
    </message>
    <message>
        <source>锁文件被删除或替换，已重新锁定：%1</source>
        <translation>lock file deleted or replaced, locked again: %1</translation>
    </message>
    <message>
        <source>锁文件 %1 被换成了别的文件（%2），数据库本身仍由本程序锁定，继续记录</source>
        <translation>lock file %1 was replaced by another file (%2); the database itself is still locked by this program, logging goes on</translation>
    </message>
    <message>
        <source>数据库文件被删除或替换，已锁定新文件：%1</source>
        <translation>database file deleted or replaced, the new file locked: %1</translation>
    </message>
    <message>
        <source>数据库文件 %1 无法锁定（%2），暂不记录</source>
        <translation>database file %1 cannot be locked (%2); not logging for now</translation>
    </message>
    <message>
        <source>另一个程序已接管数据库 %1，本程序停止记录</source>
        <translation>another program took over the database %1; this program stops logging</translation>
    </message>
    <message>
        <source>文件夹不存在</source>
        <translation>the folder does not exist</translation>
    </message>
    <message>
        <source>不是文件</source>
        <translation>not a file</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>no such file</translation>
    </message>
    <message>
        <source>文件夹不可写：%1</source>
        <translation>the folder is not writable: %1</translation>
    </message>
    <message>
        <source>数据库无法打开：</source>
        <translation>database cannot be opened: </translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>数据库只读：样本未保存</source>
        <translation>database is read-only: sample not stored</translation>
    </message>
    <message>
        <source>不是样本数据库：%1（未改动）</source>
        <translation>not a sample database: %1 (left as it is)</translation>
    </message>
    <message>
        <source>不是数据库文件：%1（未改动）</source>
        <translation>not a database file: %1 (left as it is)</translation>
    </message>
    <message>
        <source>数据库损坏：%1（未改动）</source>
        <translation>database damaged: %1 (left as it is)</translation>
    </message>
    <message>
        <source>数据库被其他程序锁定</source>
        <translation>database locked by another program</translation>
    </message>
    <message>
        <source>数据库写入失败：样本未保存</source>
        <translation>database write failed: sample not stored</translation>
    </message>
</context>
<context>
    <name>Export</name>
    <message>
        <source>time,id,voltage (V),current (A),power (W),energy 1 (kWh),energy 2 (kWh),output 1 (mA),output 2 (mA),energy count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no samples between %1 and %2; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no samples from %1 on; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no samples up to %1; </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds %2 to %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 holds no samples</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-logger: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no such file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a readable file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a sample database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--from is later than --to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sample database at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the sample database %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-logger: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: the window program is not installed (Debian package vx7310); without it vx7310 --headless, --scan, --report and --export-csv work
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot start vx7310-window: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a symbolic link; the export writes only a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no free temporary name beside it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ExportCsv</name>
    <message>
        <source>--from is later than --to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no sample database at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write to standard output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the sample database %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writing %1 failed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HeadlessOptions</name>
    <message>
        <source>&apos;%1&apos; is not 4800, 9600 or 19200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not none, odd or even</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a slave address from 1 to 247</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time from %2 to %3 ms</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no device given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not tcp://HOST:PORT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a device name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is a folder, not a configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is a FIFO, not a configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is a device, not a configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is a socket, not a configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>is not a regular file, not a configuration file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the configuration file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a configuration file (larger than 64 KiB)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a folder, not a database file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a named meter&apos;s database is database = in its own section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not UTF-8 text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown section [%1] (known: [line], [meter NAME], [meter], [database], [mqtt], [http], [share], [logger])</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1] takes no name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[meter %1]: not a meter name (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1]: section given twice (first on line %2%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; names are compared without case</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[meter]: the one-meter section does not go with [line] and [meter NAME] (line %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1]: does not go with the one-meter [meter] section (line %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%1]: does not go with [database] file (line %2): %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>key %1 outside of a section</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (the line&apos;s device, baud and parity go in [line])</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: unknown key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: given twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: the value holds a control character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: on or off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: none or setup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: zh or en</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: not a line name (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no file name given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>does not go with [line] and [meter NAME] (line %1): %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos;: %2 (a topic prefix, or off)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[share]: a share is of a line of named meters ([line] and [meter NAME])</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> slave: missing (each meter on the line needs its address)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> slave: %1 is also the slave of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> database: &apos;%1&apos; is also the database of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[meter %1] database: &apos;%2&apos; is also the database of [meter %3] (line %4)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VX7310 meter logger without a window: polls the meters of one line twice a second and stores one sample a second of each into its sample database, until SIGTERM or SIGINT.
Exit codes: 0 stopped by a signal, 2 bad command line or configuration file, 3 the database is logged (or the line held) by another program, 4 the line&apos;s device may not be opened.
Without --database and [database] file, the database is $%1 if set, else %2; a named meter&apos;s is LINE/NAME.db in that folder (LINE: [line] name, else the configuration file&apos;s base name, else the device&apos;s name).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: vx7310 --headless --device DEVICE [options]
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --headless --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --slave does not go with --meter (give each meter as NAME=SLAVE)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: not NAME=SLAVE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: &apos;%2&apos; is not a meter name (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: meter %2 is given twice (names are compared without case)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: %2 is also the slave of meter %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --slave does not go with the [meter NAME] sections of %1 (give --meter NAME=SLAVE)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[line]: no meter on the line: add [meter NAME] sections or give --meter NAME=SLAVE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --database does not go with several meters: each has its own (database = in its [meter NAME] section, else NAME.db)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> device: missing (the serial device or tcp://HOST:PORT, or give --device DEVICE)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[meter %1]: no [line] section with the line&apos;s device (add [line] device = DEVICE, or give --device DEVICE)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --headless needs --device DEVICE (or device in [line] or [meter] of --config FILE)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 to 32 of a-z, A-Z, 0-9, - and _</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeAssistant</name>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transmitter output 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transmitter output 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alarm 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alarm 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310 on %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Meter (slave %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LineDatabases</name>
    <message>
        <source>%1 in %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>databases kept where they are (before lines had names): %1; a new meter&apos;s is %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LineShare</name>
    <message>
        <source>cannot make %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder of this user&apos;s that only it may write</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the socket&apos;s path %1 is too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no socket: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot bind %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot set the mode of %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: the socket keeps this program&apos;s group, not the group of %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot listen on %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is there and is not a socket; left alone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is served by another program; left alone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot put the socket in place as %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not an address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: a client refused: %1 are connected already</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>uid %1 pid %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a socket peer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: %1 sent a frame with a wrong length or protocol id: closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: %1 sent a frame with a wrong length: closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: write by %1 to %2, %3: refused (exception %4: %5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this share takes no writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>only registers 1 to 27 are written</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1 (not a meter of the line)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meter %1 (slave %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>register %1 = %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>registers %1..%2 = %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer (exception 11)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the line is down (exception 10)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the meter refused it (exception %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: write by %1 to %2, %3: %4%5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (the client had left)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LinkFailure</name>
    <message>
        <source>an answer came from slave %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrong function in answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>garbled answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>answers of the wrong form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exception %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exception %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LinkText</name>
    <message>
        <source>权限不足</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>：设备不在服务允许之列（DeviceAllow=）</source>
        <translation>: the service&apos;s device list leaves the device out (DeviceAllow=)</translation>
    </message>
    <message>
        <source>，请将用户加入 dialout 组</source>
        <translation>, add the user to group dialout</translation>
    </message>
    <message>
        <source>：设备只属 root，请用 udev 规则把它交给串口所用的组</source>
        <translation>: the device belongs to root alone; a udev rule gives it to the serial ports&apos; group</translation>
    </message>
    <message>
        <source>：%1 组对设备无读写权限（权限 %2）</source>
        <translation>: group %1 may not read and write the device (mode %2)</translation>
    </message>
    <message>
        <source>：用户已在 %1 组，重新登录后生效</source>
        <translation>: the user is in group %1, which takes effect at the next login</translation>
    </message>
    <message>
        <source>，请将用户加入 %1 组</source>
        <translation>, add the user to group %1</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>设备忙</source>
        <translation>device busy</translation>
    </message>
    <message>
        <source>不是串口设备</source>
        <translation>not a serial device</translation>
    </message>
    <message>
        <source>错误 %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>network unreachable</translation>
    </message>
    <message>
        <source>主机不可达</source>
        <translation>host unreachable</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation>host not found</translation>
    </message>
    <message>
        <source>地址无效，应为 tcp://主机:端口</source>
        <translation>not an address: expected tcp://HOST:PORT</translation>
    </message>
    <message>
        <source>连接被重置</source>
        <translation>connection reset</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>gateway </translation>
    </message>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>已确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶校验错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>网关路径不可用</source>
        <translation>gateway path unavailable</translation>
    </message>
    <message>
        <source>网关目标设备无响应</source>
        <translation>gateway target device failed to respond</translation>
    </message>
    <message>
        <source>（进程 %1）</source>
        <translation> (process %1)</translation>
    </message>
    <message>
        <source>（进程 %1 %2）</source>
        <translation> (process %1 %2)</translation>
    </message>
    <message>
        <source>端口%1(%2)</source>
        <translation>Port %1 (%2)</translation>
    </message>
    <message>
        <source>，失败%1次</source>
        <translation>, %1 failures</translation>
    </message>
    <message>
        <source>端口%1经记录程序访问</source>
        <translation>Port %1 through the logger</translation>
    </message>
    <message>
        <source>（进程 %1，%2）</source>
        <translation> (process %1, %2)</translation>
    </message>
    <message>
        <source>（进程 %1 %2，%3）</source>
        <translation> (process %1 %2, %3)</translation>
    </message>
    <message>
        <source>，累计失败%1次</source>
        <translation>, %1 failures in all</translation>
    </message>
    <message>
        <source>的线路已断开（记录程序已结束），按“打开”直接使用端口</source>
        <translation>: the line is gone (the logger ended); press Open to use the port directly</translation>
    </message>
    <message>
        <source>的线路已断开（记录程序断开了共享），请重新打开</source>
        <translation>: the line is gone (the logger closed the share); open it again</translation>
    </message>
    <message>
        <source>无法连接：</source>
        <translation> cannot connect: </translation>
    </message>
    <message>
        <source>已连接，等待应答</source>
        <translation> connected, waiting for an answer</translation>
    </message>
    <message>
        <source>连接已断开，正在重新连接</source>
        <translation> connection lost, connecting again</translation>
    </message>
    <message>
        <source>重新连接%1次</source>
        <translation>%1 reconnections</translation>
    </message>
    <message>
        <source>累计失败%1次，</source>
        <translation>%1 failures in all, </translation>
    </message>
    <message>
        <source>通讯正常（</source>
        <translation>Link OK (</translation>
    </message>
    <message>
        <source>）</source>
        <translation>)</translation>
    </message>
    <message>
        <source>端口已关闭</source>
        <translation>Port closed</translation>
    </message>
    <message>
        <source>端口%1无效，请选择 1～20</source>
        <translation>Port %1 is not valid: choose 1 to 20</translation>
    </message>
    <message>
        <source>端口%1未打开：波特率或校验方式无效</source>
        <translation>Port %1 not open: baud rate or parity not valid</translation>
    </message>
    <message>
        <source>未打开：</source>
        <translation> not open: </translation>
    </message>
    <message>
        <source>已打开，等待应答</source>
        <translation> open, waiting for an answer</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>Link OK</translation>
    </message>
    <message>
        <source>（累计失败%1次）</source>
        <translation> (%1 failures in all)</translation>
    </message>
    <message>
        <source>从站%1无应答</source>
        <translation>Slave %1 not answering</translation>
    </message>
    <message>
        <source>网关无通往从站%1的路径</source>
        <translation>The gateway has no path to slave %1</translation>
    </message>
    <message>
        <source>从站%1无应答(网关报告)</source>
        <translation>Slave %1 not answering (the gateway says)</translation>
    </message>
    <message>
        <source>从站%1应答异常(代码%2：%3)</source>
        <translation>Slave %1 answered an exception (code %2: %3)</translation>
    </message>
    <message>
        <source>从站%1应答异常(代码%2)</source>
        <translation>Slave %1 answered an exception (code %2)</translation>
    </message>
    <message>
        <source>从站%1应答有误(功能码不符)</source>
        <translation>Slave %1 answered wrongly (wrong function)</translation>
    </message>
    <message>
        <source>从站%1应答有误(格式不符)</source>
        <translation>Slave %1 answered wrongly (wrong form)</translation>
    </message>
    <message>
        <source>从站%1应答有误(校验错)</source>
        <translation>Slave %1 answered wrongly (garbled)</translation>
    </message>
    <message>
        <source>模块地址%1无效(1～247)</source>
        <translation>Address %1 is not valid (1 to 247)</translation>
    </message>
    <message>
        <source>已断开，等待重新接入</source>
        <translation> unplugged, waiting for it to come back</translation>
    </message>
    <message>
        <source>被其他程序占用</source>
        <translation> in use by another program</translation>
    </message>
    <message>
        <source>从站%1应答地址不符(来自地址%2)</source>
        <translation>Slave %1: the answer came from address %2</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>LoggerMain</name>
    <message>
        <source>vx7310: the window program is not installed (Debian package vx7310)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoggerWord</name>
    <message>
        <source>vx7310 %1 logs %2 on %3: %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 meter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 meters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1, database %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: not open (%2); trying again every second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: lost (%2); trying again every second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1: a meter not answering is tried in turn with the others not answering, in the line&apos;s spare time and at most a tenth of it beyond (each at most every %2 s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 received: logging stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 received: logging stopped; last sample %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database working again: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1%2 is being logged by another program%3; not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>HTTP: listening on http://%1/ (/metrics, /api/meters, /api/samples, /api/lines)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: no signalfd: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (process %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (process %1 %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (meter %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no such device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>host not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database cannot be opened: %1%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database is read-only: sample not stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a sample database: %1 (left as it is)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a database file: %1 (left as it is)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database damaged: %1 (left as it is)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database locked by another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database write failed: sample not stored</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lock file deleted or replaced, locked again: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>lock file %1 was replaced by another file (%2); the database itself is still locked by this program, logging goes on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database file deleted or replaced, the new file locked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>database file %1 cannot be locked (%2); not logging for now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another program took over the database %1; this program stops logging</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>energy archive not updated: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>energy archive updated again: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (slave %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not answering (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>answering again after %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>still not answering after %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>values in %1 of %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: %1 %2 failed (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cycle</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cycles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>garbled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>from another slave</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>exception</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>other</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>odd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>even</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 at %2 %3: one meter&apos;s cycle takes %4 ms on the wire, 1 meter fits in a second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>line %1 at %2 %3: one meter&apos;s cycle takes %4 ms on the wire, %5 meters fit in a second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; should all %1 meters configured answer, they do not fit: each gets a sample every %2 s, the other samples hold no values</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: the line has %1 ms a second to spare for foreign requests: each waits at most one meter cycle for its turn, and beyond %1 ms in a second for the next second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: the meters fill the line, no time to spare: foreign requests get one slot after each round of the meters, and each slot costs the meters up to %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no meter left not answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 meter not answering: tried every %1 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 meters not answering: each tried every %2 s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: no socket: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: no socket: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: line %1 on %2 (%3)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>share: Modbus TCP on %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot serve Modbus TCP: %1; not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>writes to registers 1 to 27 taken</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no writes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DeviceAllow= for its driver (/proc/devices)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this user</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the user %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it belongs to root alone; a udev rule gives it to the serial ports&apos; group (dialout)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>group %1 may not read and write it; a udev rule gives it MODE=0660</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is in group %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 joined group %2 after this session began; log in again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not in group %2 (usermod -aG %2, or SupplementaryGroups=%2 for the service)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot lock the database %1%2: its folder does not exist; not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot lock the database%1: %2; not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> of meter %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1, pid %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>in use by %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot serve HTTP on %1: %2; not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mqtt: connecting to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mqtt: connected to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mqtt: cannot connect to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>mqtt: stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; backlog of 1 sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; backlog of %1 samples</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; position unknown (%1): sending all %2 stored, oldest first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; first run: %1 stored before it not sent, starting after the newest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; 1 sample overwritten before it could be sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; %1 samples overwritten before they could be sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; 1 id without a stored sample skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; %1 ids without a stored sample skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 samples</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT connecting to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT connected to %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT cannot connect to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT stopped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 samples waiting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, position unknown (%1): all %2 samples sent again from the oldest</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, first run: the %1 samples stored before it are not sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 samples overwritten before they were sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 ids without a stored sample</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>network unreachable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the broker does not answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>user name or password refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not authorised</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TLS failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: the line %1 is in use by another program%2; %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not scanned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: the line %1 may not be opened (group %2, mode %3): the service&apos;s device list leaves it out; add %4 in a drop-in; %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: no permission to open the line %1 (group %2, mode %3): %4; the service also needs %5; %6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1:%2: %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ModbusException</name>
    <message>
        <source>illegal function</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OptionParse</name>
    <message>
        <source>not a &quot;key = value&quot; line, a [section] or a comment</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1 (try --headless --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --meter &apos;%1&apos;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --http &apos;%1&apos;: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1 (try --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --%1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: %1 (try --scan --help)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OptionTable</name>
    <message>
        <source>Show this help and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the version and exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sample database file (default: %1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Map port number N (1-20) of the port list to DEVICE: a serial device (default /dev/ttyUSB&lt;N-1&gt;), or tcp://HOST:PORT for a meter behind a Modbus TCP gateway (PORT 502 when left out; an IPv6 HOST in brackets). May be repeated. With --open, --port N alone names the entry to open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the link at start, as pressing &quot;Open&quot; does: the port list&apos;s entry named by --port N, else the one --port N=DEVICE maps, else 1; the controls show the settings.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --open: the meter&apos;s slave address, 1 to 247 (default 1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --open: 4800, 9600 or 19200 (default 9600).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --open: none, odd or even (default none).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Write the stored samples to FILE as CSV (&quot;-&quot; for standard output) and exit, without opening a window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --export-csv: first moment exported, &quot;YYYY-MM-DD HH:MM:SS&quot;, or a date &quot;YYYY-MM-DD&quot; for its first second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With --export-csv: last moment exported, &quot;YYYY-MM-DD HH:MM:SS&quot;, or a date &quot;YYYY-MM-DD&quot; for its last second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publish every stored sample to the MQTT broker at URL: mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (a password comes from $VX7310_MQTT_PASSWORD, never from the command line).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>With mqtts://: the authorities&apos; certificates (PEM) to check the broker by, instead of the system&apos;s.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log without a window, around the clock (see --headless --help).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List the slave addresses that answer on a line (see --scan --help).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the windows and messages: zh or en (default: en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log without a window.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The meters&apos; line: a serial device (/dev/ttyUSB0), a name in /dev/serial/by-id/, or tcp://HOST:PORT for a gateway.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4800, 9600 or 19200 (default 9600).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>none, odd or even (default none).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How long to wait for an answer, 10 to 10000 ms (default: fitted to baud and parity).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Silence on the line before each request, 0 to 1000 ms (default: 3.5 characters, at least 2 ms).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The one meter&apos;s slave address, 1 to 247 (default 1); not with --meter.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A meter of the line, once for each: its name (1 to 32 of a-z, A-Z, 0-9, - and _) and slave address. Its samples go to NAME.db beside the default database. Replaces the configuration file&apos;s meters.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sample database file of the one meter (not with several).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Publish every stored sample to the MQTT broker at URL: mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://... (the password comes from [mqtt] password or $VX7310_MQTT_PASSWORD).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serve /metrics (Prometheus), /api/meters, /api/samples and a page of the line at ADDRESS:PORT (PORT or :PORT: 127.0.0.1 only; 0.0.0.0:PORT for every interface). Off by default; read-only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the logger&apos;s lines: zh or en (default: [logger] language of the configuration file, else en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scan the line.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Serial device (a path, or a name of /dev or /dev/serial/by-id), or tcp://HOST:PORT of a gateway (unit ids).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Baud rate: 4800, 9600 (default), 19200, or all of them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Parity: none (default), odd, even, or all of them.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The addresses to try, e.g. 1-247 (default), 1,2,5 or 1-3,7.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer timeout, 10 to 10000 ms (default: fitted to the line speed, 40 ms at 9600 baud), for meters set to answer late.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The language of the scan&apos;s lines: zh or en (default: en when LANGUAGE, LC_ALL, LC_MESSAGES or LANG names English, else zh).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Options:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Configuration file (INI): [meter] device, baud, parity, slave and [database] file for one meter, or [line] device, baud, parity, timeout, delay and a [meter NAME] slave, database for each meter of the line; [mqtt] url, ca, password, discovery; [http] listen; [logger] language. The command line overrides it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Options</name>
    <message>
        <source>vx7310: Qt&apos;s option -%1 takes its value as the next argument, not &apos;%2&apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Qt&apos;s own options (as in every Qt program; see QApplication):
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: vx7310 [options] [Qt options]
       vx7310 --export-csv FILE [--from MOMENT] [--to MOMENT] [--database FILE]
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VX7310 single-phase multi-function meter: monitor and set-up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Exit status: 0 done, 1 the export failed, 2 a bad command line or no display.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --database needs a file name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: malformed --port &apos;%1&apos;: expected N=DEVICE with N from 1 to 20 (or N alone with --open)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --open with several --port mappings: name the entry to open with --port N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 only goes with --open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --open does not go with --export-csv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --export-csv needs a file name (or - for standard output)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 only goes with --export-csv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --%1 &apos;%2&apos;: expected &quot;YYYY-MM-DD HH:MM:SS&quot; or a date &quot;YYYY-MM-DD&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: no display (DISPLAY and WAYLAND_DISPLAY are not set): log without a window with --headless, draw offscreen with -platform offscreen, or set DISPLAY</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Outbox</name>
    <message>
        <source>the cursor file %1 is a symbolic link</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the cursor file %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 is too large to be a cursor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 names no id of the ring (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 is cut short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the cursor file %1 is not a cursor file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PageText</name>
    <message>
        <source>VX7310 logger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The logger&apos;s clock</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting to the logger…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other lines of this host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other lines of this host: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read-only view · refreshed every second · the trend is the last hour ·</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy used comes from the archive, updated every minute ·</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>True RMS measurement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This month</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 1 (kWh)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 2 (kWh)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quantity of the trend</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Power</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Energy count</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frequency</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alarm 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alarm 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link OK (%1 failures in all)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slave %1 not answering, %2 failures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Line down, waiting for it to come back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Waiting for an answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>model %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No alarm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Newest sample %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (no reading this second)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No sample yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>requests %1 · failures %2 · stored %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown (the link to the logger is lost)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connected to the logger</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The link to the logger is lost, trying again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No data</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Publisher</name>
    <message>
        <source>MQTT support cannot be loaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Publishing</name>
    <message>
        <source>vx7310: a CA file is given but no MQTT URL</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>usage: vx7310 --report hourly|daily|monthly [--database FILE] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--output FILE|-]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs a value; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--report takes hourly, daily or monthly; %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2: not a date YYYY-MM-DD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option %1; %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--from %1 is after --to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot report %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the archive is reported as it is, without the newest samples: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>nothing measured between %1 and %2 in %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the report to standard output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start,measured share,energy 1 used (kWh),energy 2 used (kWh),voltage min (V),voltage mean (V),voltage max (V),current min (A),current mean (A),current max (A),power min (W),power mean (W),power max (W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>now</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SampleExport</name>
    <message>
        <source>no such file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a readable file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a sample database</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Scan</name>
    <message>
        <source>1 answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> from another address than asked (late: try --timeout)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 garbled answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 garbled answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, the line went away</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no meter answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 meter answers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 meters answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>scan: %1 (%2 %3, %4 s%5)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 addresses</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: the line %1 is logged by process %2%3 (line %4): scanning through its share</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot reach the share %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, but refuses the model register (exception %1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, model %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, model code %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>slave %1: answers at %2%3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not an address from 1 to 247 or a range of them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the range &apos;%1&apos; runs backwards</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>address %1 is given twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists the slave addresses of a line that answer, trying each with one read of holding register 1021 at a short answer timeout.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: vx7310 --scan --device DEVICE [options]
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: unexpected argument &apos;%1&apos; (try --scan --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 given more than once</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --%1 needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: --scan needs --device DEVICE (try --scan --help)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --language &apos;%1&apos;: zh or en</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (or all)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --baud: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --parity: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --slaves: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: bad --timeout: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: scanning at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vx7310: cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, but refuses holding register 1021 (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, but not as asked (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>holding register 1021 = %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, model %1, %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %1 (no model: input register 201 not read)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>at %1 line settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ServiceNotify</name>
    <message>
        <source>line down (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meter answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>meter not answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of %2 meters answering</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT %1 of %2 connected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT connecting</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MQTT not connected (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 database unusable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 databases unusable</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SystemError</name>
    <message>
        <source>No such file or directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No such device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Address already in use</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot assign requested address</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
