<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>ConfigDialog</name>
    <message>
        <source>功能配置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Esc 返回</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修改</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ConnectionStrip</name>
    <message>
        <source>通讯端口选择</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模块地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验方式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无此端口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1 = %2（Modbus TCP 网关）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口%1 = %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DialogStatus</name>
    <message>
        <source>端口未打开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口被其他程序占用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口已断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模块地址%1无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1拒绝写入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答异常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答有误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1应答地址不符</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>从站%1无应答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：设置未读到</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1～%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：寄存器%1未读到</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>、</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>：%1未写入</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ParamMap</name>
    <message>
        <source>0:无报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:电压报警 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:电流报警 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3:功率报警 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电压报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电流报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功率报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0:电压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:电流 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:功率 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电流</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1级滤波</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警一类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警1吸合值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警1释放值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警二类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警2吸合值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警2释放值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送1类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送1下限值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送1上限值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送1内容</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送2类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送2下限值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送2上限值</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送2内容</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示模式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:功率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:电压 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4:电流 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8:电能1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>16:电能2 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数字滤波</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:一级亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:二级亮度 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3:三级亮度 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1级亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2级亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3级亮度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电压量程</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电压上限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电流量程</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电流上限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验方式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0:无校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:奇校验 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:偶校验 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0-无校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1-奇校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2-偶校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯延迟</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>定显轮显切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0:定显</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:轮显 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>定显</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>轮显</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>单位切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0:自动切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:固定KW </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>固定KW</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0:电压电流功率频率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:电能1，电能2 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:轮显 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0-DC 5A/100MV，AC 5A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>显示切换</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>继电器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8421码组合，默认全显示=31 。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProgramWindows</name>
    <message>
        <source>MQTT 由记录此数据库的程序发布</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrendArea</name>
    <message>
        <source>F4 复原</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F4 标尺</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>量程</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Y刻度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修改Y刻度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功能</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F1 缩小</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F2 放大</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F3 打印</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F5 选择</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F6 左移</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>F7 右移</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>系统正在初始化数据引擎，请稍后。。。。。。</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ssqx</name>
    <message>
        <source>电压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入开关1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电流</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>功率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>累积电能1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入开关2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>累积电能2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>报警2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>频率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送输出1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>变送输出2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>电能累积次数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VX7310单相多功能表</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>型号</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>真有效值测量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7310设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>73HX设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>交流校准</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>直流校准</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无报警</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>闭合</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>面板显示 %1 存储的样本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 存储的样本无测量值，面板为空</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件中尚无样本，面板为空</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>查看的数据库无法读取：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>；</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>另一个程序正在记录此数据库，本窗口只查看</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>记录此数据库的程序已停止，本窗口只查看，不记录</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
